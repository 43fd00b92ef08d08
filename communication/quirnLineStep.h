// The line discipline of one connection, the same for both channel models:
// whether the host and the reader are still in step on the command line, and
// the barrier that puts them back in step.
#ifndef QUIRN_LINE_STEP_H
#define QUIRN_LINE_STEP_H

#include <chrono>
#include <cstdint>

// Frames carry no sequence number, and a reader answers in order. So the
// host keeps in step by order alone, never by timing:
//  - drain: before every request, every whole answer frame that has already
//    arrived is dropped (there is no count bound; the channel counts and
//    logs them). An answer found there was waited for by nobody: the line is
//    out of step.
//  - out of step: also after any command that did not end with exactly its
//    own answer: a receive timeout, a corrupt or cut frame, an answer that no
//    command waited for (the repeat of an answer, the parts of a multi-part
//    answer the application did not collect).
//  - barrier: before the next request on a line out of step the channel
//    sends the probe [52 00] (the request that serial detection sends; it has
//    no side effect, and every reader state that takes commands answers it)
//    and drops every answer frame until the probe's: any answer frame with
//    command byte 0x52 closes it, whatever its content. What came before that
//    answer is stale, since the reader answers in order.
//  - a probe not answered within the receive timeout: the application's
//    command fails with the receive-timeout code without being sent, and the
//    next command awaits every probe still unanswered, sending no new one.
//    Once probes have gone unanswered for kGiveUp since the first of them
//    went out, through at least kProbeWaits such waits (a boot loader that
//    knows no 0x52, a reader that restarted and never saw the probe), they
//    are forgotten and the line counts as in step again; the drain before
//    each request still drops what has arrived. The bound is long beside a
//    reader's turnaround, so that a reader that is only slow (a late answer
//    still ahead of the probe's) is waited for and never taken for one that
//    cannot answer.
//  - in step, a command's own answer is simply the first answer frame with
//    its command byte after its request; the later parts of a multi-part
//    answer follow it in order.
// A new connection starts in step. The class only keeps the state; the
// channel that owns it reads and writes the line and serialises the calls.
class QuirnLineStep {
public:
    static constexpr unsigned char kProbe[2] = {0x52, 0x00};
    static constexpr int kProbeCommand = 0x52;
    using Clock = std::chrono::steady_clock;
    // Probes unanswered this long, through at least kProbeWaits commands in
    // a row that failed awaiting them, are given up.
    static constexpr std::chrono::milliseconds kGiveUp{3000};
    static constexpr int kProbeWaits = 2;

    void reset() {
        m_outOfStep = false;
        m_probesOut = 0;
        m_failedWaits = 0;
    }
    bool inStep() const { return !m_outOfStep && m_probesOut == 0; }
    int probesOut() const { return m_probesOut; }

    // The command did not end with exactly its own answer, or an answer came
    // that nobody waited for.
    void lose() { m_outOfStep = true; }

    // An answer frame found by the drain or while the barrier waits: a probe's
    // answer closes the oldest probe still out; any other answer is stale. A
    // drained answer that closes no probe was waited for by nobody. True when
    // the frame closed a probe.
    bool answerArrived(int command, bool drained) {
        if (m_probesOut > 0 && command == kProbeCommand) {
            if (--m_probesOut == 0) {
                m_outOfStep = false;
                m_failedWaits = 0;
            }
            return true;
        }
        if (drained) m_outOfStep = true;
        return false;
    }

    // Before the request: the probe to send now (none while earlier probes
    // are still out: they are awaited instead).
    bool needsProbe() const { return m_outOfStep && m_probesOut == 0; }
    void probeSent() {
        if (m_probesOut == 0) m_probeSince = Clock::now();
        ++m_probesOut;
        m_outOfStep = false;  // back in step with the probe's answer
    }
    // The barrier's wait ended without every probe answered. True when those
    // probes are now given up (the line counts as in step again).
    bool barrierFailed() {
        if (++m_failedWaits < kProbeWaits || Clock::now() - m_probeSince < kGiveUp) return false;
        reset();
        return true;
    }

private:
    bool m_outOfStep = false;
    int m_probesOut = 0;    // probes sent whose answer has not come
    int m_failedWaits = 0;  // barrier waits in a row that ended with probes out
    Clock::time_point m_probeSince{};  // when the oldest probe still out was sent
};

#endif
