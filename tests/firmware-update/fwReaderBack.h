// Brings the simulated reader back from a reboot on an event of the update
// engine rather than on the simulated reader's timer: at the second pause of
// the engine while the reader is down. A reconnect pauses first before its
// first attempt, and again after an attempt that found the reader away; the
// reader is listening again before that second pause begins, so the next
// attempt finds it however loaded the machine is. Reboots of a long down
// time (never over within a test) leave the coming back to this object.
#ifndef KELM_TEST_FW_READER_BACK_H
#define KELM_TEST_FW_READER_BACK_H

#include <cstdint>
#include <mutex>

#include "FwUpdateClock.h"
#include "simReader.h"

namespace fwtest {

class ReaderBackOnSecondPause {
public:
    explicit ReaderBackOnSecondPause(sim::SimReader& reader) {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().reader = &reader;
        state().pausesWhileDown = 0;
        state().back = 0;
        KELM::Internal::FwUpdateClock::watchSleeps(onPause);
    }
    ~ReaderBackOnSecondPause() {
        KELM::Internal::FwUpdateClock::watchSleeps(nullptr);
        std::lock_guard<std::mutex> lock(state().mutex);
        state().reader = nullptr;
    }
    ReaderBackOnSecondPause(const ReaderBackOnSecondPause&) = delete;
    ReaderBackOnSecondPause& operator=(const ReaderBackOnSecondPause&) = delete;

    // Times the reader was brought back.
    unsigned broughtBack() const {
        std::lock_guard<std::mutex> lock(state().mutex);
        return state().back;
    }

private:
    struct State {
        std::mutex mutex;
        sim::SimReader* reader = nullptr;
        unsigned pausesWhileDown = 0;
        unsigned back = 0;
    };
    static State& state() {
        static State s;
        return s;
    }
    static void onPause(int64_t) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.reader == nullptr || !s.reader->isDown() || ++s.pausesWhileDown < 2) return;
        s.pausesWhileDown = 0;
        ++s.back;
        s.reader->endDownTime();
        s.reader->waitBack(30000);
    }
};

}  // namespace fwtest

#endif
