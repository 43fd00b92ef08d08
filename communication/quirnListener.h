// The abstract listener for readers that connect to the host.
#ifndef QUIRN_LISTENER_H
#define QUIRN_LISTENER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class QuirnStack;

// A listener takes the stack's connection lock for each connection it
// accepts (waiting at most 100 ms), builds a connected plug-in for it and
// hands it over through QuirnStack::handOver. When the hand-over refuses the
// connection, the listener releases the lock again.
class QuirnListener {
public:
    explicit QuirnListener(QuirnStack* stack) : m_stack(stack) {}
    virtual ~QuirnListener() = default;
    QuirnListener(const QuirnListener&) = delete;
    QuirnListener& operator=(const QuirnListener&) = delete;

    virtual int32_t start(const char* parameter) = 0;
    virtual void stop() = 0;

    int32_t m_type = 0;
    QuirnStack* m_stack;
    bool m_libraryLoaded = false;
    bool m_versionAccepted = false;
    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_stop{false};
};

#endif
