// The rows of the tables that start and stop one discovery from two threads
// at once: what runs before, the two calls, and how the discovery must end.
#ifndef KELM_TEST_START_STOP_ROWS_H
#define KELM_TEST_START_STOP_ROWS_H

namespace startstop {

enum class Op { Start, Stop };
enum class Outcome { Either, Running, Stopped };

struct Row {
    const char* name;
    bool initiallyRunning;
    Op first;
    Op second;
    Outcome outcome;
};

inline const Row kRows[] = {
    {"start and stop, from stopped", false, Op::Start, Op::Stop, Outcome::Either},
    {"start and stop, from running", true, Op::Start, Op::Stop, Outcome::Either},
    {"stop and stop, from running", true, Op::Stop, Op::Stop, Outcome::Stopped},
    {"start and start, from stopped", false, Op::Start, Op::Start, Outcome::Running},
};

}  // namespace startstop

#endif
