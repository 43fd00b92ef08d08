// What a discovery callback of the communication library received, with
// waits on it: the tests of the USB and network discovery hand its callback
// and the object itself as the callback's context.
#ifndef KELM_TEST_DISCOVERY_CALLBACK_EVENTS_H
#define KELM_TEST_DISCOVERY_CALLBACK_EVENTS_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct CallbackEvents {
    using Seen = std::vector<std::pair<int32_t, std::string>>;

    std::mutex mutex;
    std::condition_variable changed;
    Seen seen;
    std::function<void()> inside;  // run (once) from the first call, outside the lock
    // Run in every call under the lock, before the event is recorded: what a
    // test reads from inside the library's call.
    std::function<void()> underLock;

    static void callback(void* context, int32_t state, const char* text) {
        auto* events = static_cast<CallbackEvents*>(context);
        std::function<void()> once;
        {
            std::lock_guard<std::mutex> lock(events->mutex);
            if (events->underLock) events->underLock();
            events->seen.emplace_back(state, text != nullptr ? text : "(null)");
            once.swap(events->inside);
        }
        events->changed.notify_all();
        if (once) once();
    }
    // Until count events came.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return seen.size() >= count; });
    }
    // Until this event came.
    bool waitFor(int32_t state, const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return count(state, text) > 0; });
    }
    // Caller holds the mutex.
    int count(int32_t state, const std::string& text) const {
        int n = 0;
        for (const auto& e : seen) n += e.first == state && e.second == text;
        return n;
    }
    Seen all() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
};

#endif
