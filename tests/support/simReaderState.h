// What the simulated reader knows about itself: one state object shared by
// every command family (see simCommands.h), the framing of its answers and
// its requests, and the dispatch.
#ifndef KELM_SIM_READER_STATE_H
#define KELM_SIM_READER_STATE_H

#include <map>
#include <mutex>
#include <utility>

#include "simTypes.h"

namespace sim {

// Plain data; grows with the command families (configuration pages,
// transponders in the field, smart-card slots ...).
struct ReaderState {
    Mode mode = Mode::OnePort;  // channel model; read for every frame
    uint8_t busAddress = 0xFF;  // put in every frame the reader sends
    // Data of each reader-information (0x66) and diagnostic (0x6E) mode the
    // reader has, as a single-mode read answers it; see simCmdReaderInfo.cpp.
    std::map<uint8_t, Bytes> infoModes;
    std::map<uint8_t, Bytes> diagModes;
};

// The one reader state of a simulated reader, behind its own lock. The lock
// is a leaf: nothing that runs under it calls back into the simulated reader.
class StateStore {
public:
    explicit StateStore(ReaderState initial) : state_(std::move(initial)) {}
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    ReaderState snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_;
    }

    // Runs f(ReaderState&) under the lock and returns what it returns.
    template <typename F>
    auto with(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::forward<F>(f)(state_);
    }

private:
    mutable std::mutex mutex_;
    ReaderState state_;
};

}  // namespace sim

#endif
