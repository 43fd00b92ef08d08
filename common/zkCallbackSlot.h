// A slot for one application callback and its context, safe to set from any
// thread while the callback may be running on others.
//
// - The callback is called with no lock of the slot held, so it may set the
//   slot itself (to clear or replace itself) without waiting for itself.
// - set() returns only when no call that began with an earlier callback is
//   still running on another thread; after that the old callback is never
//   called again. Calls running on the setting thread itself are not waited
//   for (they are the caller's own stack frames).
#ifndef ZK_CALLBACK_SLOT_H
#define ZK_CALLBACK_SLOT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <typename Target>
class ZkCallbackSlot {
public:
    ZkCallbackSlot() = default;
    ZkCallbackSlot(const ZkCallbackSlot&) = delete;
    ZkCallbackSlot& operator=(const ZkCallbackSlot&) = delete;

    void set(const Target& target) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_target = target;
        const uint64_t generation = ++m_generation;
        const std::thread::id self = std::this_thread::get_id();
        m_idle.wait(lock, [&] {
            for (const Call& call : m_running)
                if (call.generation < generation && call.thread != self) return false;
            return true;
        });
    }

    // Sets the target without waiting: no call begins with the earlier one
    // from now on, and a later wait() returns once none of those that began
    // with it still runs on another thread. For a caller that holds a lock
    // which the callback may need: it waits once that lock is released.
    void store(const Target& target) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = target;
        ++m_generation;
    }

    // Returns once no call that began before it is still running on another
    // thread; the target stays as it is.
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        const uint64_t generation = ++m_generation;
        const std::thread::id self = std::this_thread::get_id();
        m_idle.wait(lock, [&] {
            for (const Call& call : m_running)
                if (call.generation < generation && call.thread != self) return false;
            return true;
        });
    }

    Target get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_target;
    }

    // Calls f(target) with a copy of the current target, unless the target is
    // empty (its operator bool is false). Returns whether f was called.
    template <typename F>
    bool invoke(F&& f) {
        Target target;
        Call call{0, std::this_thread::get_id()};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_target) return false;
            target = m_target;
            call.generation = m_generation;
            m_running.push_back(call);
        }
        struct Leave {
            ZkCallbackSlot* slot;
            Call call;
            ~Leave() { slot->leave(call); }
        } leave{this, call};
        f(target);
        return true;
    }

private:
    struct Call {
        uint64_t generation;
        std::thread::id thread;
    };

    // Signalled under the lock: a setter that wakes may destroy the slot at once.
    void leave(const Call& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_running.begin(); it != m_running.end(); ++it)
            if (it->generation == call.generation && it->thread == call.thread) {
                m_running.erase(it);
                break;
            }
        m_idle.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    Target m_target{};
    uint64_t m_generation = 0;
    std::vector<Call> m_running;
};

// The usual target: a C function pointer and the opaque context it is given.
template <typename Fn>
struct ZkCallback {
    Fn function = nullptr;
    void* context = nullptr;
    explicit operator bool() const { return function != nullptr; }
};

#endif
