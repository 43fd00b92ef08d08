// What a channel owes the line after commands went without their answers.
#ifndef QUIRN_SETTLE_H
#define QUIRN_SETTLE_H

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>

// A reader answers every command once, in order, and may answer late; or it
// never answers a command it did not understand. Each command that ended
// without its answer (receive timeout, or only a corrupt frame) owes one: it
// may still be under way and must not be taken for a later command, even
// one with the same command byte. The answers owed are counted, oldest
// first, and each is awaited for kOwedFor after its command failed.
//
// Before the next request goes out the channel settles: it drops whatever
// arrives until every answer owed has come, or the line has been listened
// to and found quiet for kQuiet since the failure or the last frame, and
// never waits longer than kLongest in all. Only time in which something read
// the line counts as quiet: a channel that reads the line only inside its
// own commands counts from the start of the settling, not from the failure.
// kQuiet is longer than the time after which the frame reader gives up an
// incomplete frame, so a cut answer is gone from the transport too.
//
// What is still owed after the settling is dropped when it comes while a
// later command waits. A frame with the waiting command's byte that pays an
// owed answer is kept aside (held): when nothing more with that byte comes
// within kQuiet after it (and before the command's deadline), the reader is
// taken to have dropped the commands it owed, and the held frame is the
// command's answer. A reader that is late on two commands in a row, whose
// second answer comes only after that window, is the case this misjudges.
class QuirnSettle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuiet{700};
    static constexpr std::chrono::milliseconds kLongest{3000};
    static constexpr std::chrono::milliseconds kOwedFor{5000};
    // Answers owed at most; a further failure forgets the oldest.
    static constexpr size_t kMaxOwed = 64;

    // The command (its byte, or -1 when unknown) ended without its answer now.
    void owe(int command) {
        const Clock::time_point now = Clock::now();
        if (m_owed.size() >= kMaxOwed) m_owed.pop_front();
        m_owed.push_back({command, now + kOwedFor});
        m_last = now;
    }
    // Answers are still owed (those awaited for too long are forgotten).
    bool owing() {
        const Clock::time_point now = Clock::now();
        while (!m_owed.empty() && m_owed.front().until <= now) m_owed.pop_front();
        return !m_owed.empty();
    }
    // The next request is about to go out: the settling starts now. heard:
    // the line was read all along since the failure (by a receiving thread),
    // so the quiet time so far counts; else it starts now.
    void start(bool heard) {
        const Clock::time_point now = Clock::now();
        m_limit = now + kLongest;
        if (!heard) m_last = now;
    }
    // A frame with this command byte arrived (settling, or dropped before a
    // request): it pays the oldest answer owed with that byte, and every one
    // owed before it, which the reader has not answered. True when it paid.
    bool arrived(int command) {
        m_last = Clock::now();
        return pays(command);
    }
    // When the settling ends if nothing more arrives.
    Clock::time_point until() const { return std::min(m_last + kQuiet, m_limit); }

    // While a command with this byte waits for its answer, a frame with
    // frameCommand arrived. kTake: its answer; kHold: it pays an owed answer
    // and has the command's byte, so it may be the answer all the same (see
    // above); kDrop: it belongs to another command.
    enum class Verdict { kTake, kHold, kDrop };
    Verdict judge(int frameCommand, int command) {
        const bool paid = owing() && pays(frameCommand);
        if (frameCommand != command) return Verdict::kDrop;
        return paid ? Verdict::kHold : Verdict::kTake;
    }
    // The held frame is taken as the answer: nothing older is owed any more.
    void heldTaken() { m_owed.clear(); }
    void clear() { m_owed.clear(); }

private:
    bool pays(int command) {
        for (size_t i = 0; i < m_owed.size(); ++i) {
            if (m_owed[i].command != command && m_owed[i].command >= 0) continue;
            m_owed.erase(m_owed.begin(), m_owed.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return true;
        }
        return false;
    }

    struct Owed {
        int command;             // -1: unknown, paid by any frame
        Clock::time_point until;  // awaited until then
    };
    std::deque<Owed> m_owed;
    Clock::time_point m_last{};
    Clock::time_point m_limit{};
};

#endif
