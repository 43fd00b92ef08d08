// What a channel owes the line after a command went without its answer.
#ifndef QUIRN_SETTLE_H
#define QUIRN_SETTLE_H

#include <algorithm>
#include <chrono>

// A reader answers every command once, in order, and may answer late. When a
// command ended without its answer (receive timeout, or only a corrupt frame),
// that answer may still be under way and must not be taken for the next
// command, even one with the same command byte. So before the next request
// goes out the channel settles: it drops whatever arrives until either the
// owed answer (a frame with the failed command's byte) has come, or the line
// has been listened to and found quiet for kQuiet since the failure or the
// last frame, and never waits longer than kLongest in all. Only time in which
// something read the line counts as quiet: a channel that reads the line only
// inside its own commands counts from the start of the settling, not from the
// failure, since an answer that came in between is simply not read yet.
// kQuiet is longer than the time after which the frame reader gives up an
// incomplete frame, so a cut answer is gone from the transport too. Frames
// that are already there are dropped before every request, owed or not.
class QuirnSettle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuiet{700};
    static constexpr std::chrono::milliseconds kLongest{3000};

    // The command (its byte, or -1 when unknown) ended without its answer now.
    void owe(int command) {
        m_owing = true;
        m_command = command;
        m_last = Clock::now();
    }
    bool owing() const { return m_owing; }
    // The next request is about to go out: the settling starts now. heard:
    // the line was read all along since the failure (by a receiving thread),
    // so the quiet time so far counts; else it starts now.
    void start(bool heard) {
        const Clock::time_point now = Clock::now();
        m_limit = now + kLongest;
        if (!heard) m_last = now;
    }
    // A frame with this command byte arrived while settling.
    void arrived(int command) {
        if (m_command >= 0 && command == m_command)
            m_owing = false;  // the owed answer: the line is in step again
        else
            m_last = Clock::now();
    }
    // When the settling ends if nothing more arrives.
    Clock::time_point until() const { return std::min(m_last + kQuiet, m_limit); }
    void clear() { m_owing = false; }

private:
    bool m_owing = false;
    int m_command = -1;
    Clock::time_point m_last{};
    Clock::time_point m_limit{};
};

#endif
