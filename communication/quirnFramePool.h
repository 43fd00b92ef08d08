// Frame buffers handed between the one-port receiver thread and the threads
// that consume its frames; a consumed frame goes back for reuse.
#ifndef QUIRN_FRAME_POOL_H
#define QUIRN_FRAME_POOL_H

#include <memory>
#include <mutex>
#include <vector>

#include "zkProtocol.h"

class QuirnFramePool {
public:
    using Frame = std::unique_ptr<ZkProt>;

    Frame take() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (++m_inUse > m_mostInUse) m_mostInUse = m_inUse;
            if (!m_free.empty()) {
                Frame frame = std::move(m_free.back());
                m_free.pop_back();
                return frame;
            }
        }
        return Frame(new ZkProt);
    }

    // Whatever the frame held (an answer handed on, or one drained or
    // dropped, secret or not) is wiped before it waits for reuse.
    void give(Frame frame) {
        if (!frame) return;
        frame->wipe();
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_inUse;
        if (m_free.size() < kKeep) m_free.push_back(std::move(frame));
    }

    // Calls f for each frame kept for reuse, for checks that none holds
    // what an exchange left behind.
    template <typename F>
    void forEachKept(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Frame& frame : m_free) f(*frame);
    }

    // The most frames that were taken and not yet given back at one time:
    // what the queues between the threads held at most.
    size_t mostInUse() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostInUse;
    }

private:
    static constexpr size_t kKeep = 8;
    std::mutex m_mutex;
    std::vector<Frame> m_free;
    size_t m_inUse = 0;
    size_t m_mostInUse = 0;
};

#endif
