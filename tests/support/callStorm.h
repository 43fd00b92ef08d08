// Runs several loops of calls at once, each on its own thread, for a bounded
// time, and measures every single call. A call that does not return within
// the bound keeps its thread from ever being joined: the watchdog then names
// it and aborts the program, so that a hang is reported instead of waited
// out.
#ifndef KELM_CALL_STORM_H
#define KELM_CALL_STORM_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace storm {

using Clock = std::chrono::steady_clock;

struct Loop {
    std::string name;
    std::function<void()> call;
};

struct LoopResult {
    std::string name;
    long calls = 0;
    long longestMs = 0;
};

// Each loop calls its function until `duration` has passed or enough()
// holds. Returns once every loop has ended; aborts when a call is still
// running `bound` after the end.
inline std::vector<LoopResult> run(const std::vector<Loop>& loops, std::chrono::milliseconds duration,
                                   std::chrono::milliseconds bound, const std::function<bool()>& enough) {
    struct Slot {
        std::atomic<long> callStartedMs{-1};  // since the storm began; -1 while outside a call
        LoopResult result;
    };
    const Clock::time_point begin = Clock::now();
    const Clock::time_point end = begin + duration;
    auto sinceBegin = [begin] {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
    };
    std::vector<Slot> slots(loops.size());
    std::mutex mutex;
    std::condition_variable finished;
    size_t done = 0;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < loops.size(); ++i) {
        slots[i].result.name = loops[i].name;
        threads.emplace_back([&, i] {
            Slot& slot = slots[i];
            while (Clock::now() < end && !enough()) {
                const long started = sinceBegin();
                slot.callStartedMs = started;
                loops[i].call();
                const long took = sinceBegin() - started;
                slot.callStartedMs = -1;
                ++slot.result.calls;
                if (took > slot.result.longestMs) slot.result.longestMs = took;
            }
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
            finished.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_until(lock, end + bound, [&] { return done == loops.size(); })) {
            for (size_t i = 0; i < slots.size(); ++i) {
                const long started = slots[i].callStartedMs.load();
                if (started >= 0)
                    std::fprintf(stderr, "storm: a call of loop \"%s\" has not returned after %ld ms\n",
                                 loops[i].name.c_str(), sinceBegin() - started);
            }
            std::fflush(stderr);
            std::abort();
        }
    }
    for (std::thread& t : threads) t.join();
    std::vector<LoopResult> results;
    for (Slot& slot : slots) results.push_back(slot.result);
    return results;
}

// Every loop made calls, and none of them took `boundMs` or longer.
inline void expectEveryCallWithin(const std::vector<LoopResult>& results, long boundMs) {
    for (const LoopResult& r : results) {
        EXPECT_GT(r.calls, 0) << r.name;
        EXPECT_LT(r.longestMs, boundMs) << r.name;
    }
}

}  // namespace storm

#endif
