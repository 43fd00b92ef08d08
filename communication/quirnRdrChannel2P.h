// Two-port: the reader-channel thread, running while the reader is connected
// to the host's listener.
#ifndef QUIRN_RDR_CHANNEL_2P_H
#define QUIRN_RDR_CHANNEL_2P_H

#include <atomic>

#include "quirnWorker.h"
#include "zkProtocol.h"

class QuirnStack;

class QuirnRdrChannel2P {
public:
    explicit QuirnRdrChannel2P(QuirnStack* stack) : m_stack(stack) {}
    ~QuirnRdrChannel2P();

    bool start();
    void terminate();
    // Terminates and waits for the thread; on the thread itself (a callback
    // that stops the listener) it only terminates.
    void stop();
    bool isStopped() const { return !m_worker.isRunning(); }
    bool isCurrentThread() const { return m_worker.isCurrentThread(); }

    QuirnStack* m_stack;

private:
    void run();

    ZkProt m_answer;
    ZkProt m_request;
    std::atomic<bool> m_terminate{false};
    QuirnWorker m_worker;
};

#endif
