// The line discipline of one connection, the same for both channel models:
// whether the host and the reader are still in step on the command line, and
// the barrier that puts them back in step.
#ifndef QUIRN_LINE_STEP_H
#define QUIRN_LINE_STEP_H

#include <cstdint>

#include "quirnPlugin.h"

// Frames carry no sequence number, and a reader answers in order. So the
// host keeps in step by order alone, never by timing:
//  - drain: before every request, every whole answer frame that has already
//    arrived is dropped (there is no count bound; the channel counts and
//    logs them). An answer found there was waited for by nobody: the line is
//    out of step. The bytes of an incomplete frame are kept: on a line in
//    step they are the head of something still arriving (a reader request
//    above all), and die only with the receive timeout of the command under
//    way or a barrier, or give way to a whole frame behind them.
//  - out of step: also after any command that did not end with exactly its
//    own answer: a receive timeout, a corrupt or cut frame, an answer that no
//    command waited for (the repeat of an answer, the parts of a multi-part
//    answer the application did not collect).
//  - barrier: before the next request on a line out of step the channel
//    tells the plug-in that the bytes it holds of an incomplete frame are
//    stale, sends the probe [52 00] (the request that serial detection
//    sends; it has no side effect, and every reader state that takes
//    commands answers it) and drops every answer frame until a probe's: the
//    first answer frame with command byte 0x52 closes the barrier, whatever
//    its content. What came before that answer is stale, since the reader
//    answers in order.
//  - a probe not answered within the receive timeout: the application's
//    command fails with the receive-timeout code without being sent, and the
//    barrier stays up. No timer gives the line back: each command that finds
//    the barrier up sends a fresh probe (a reader back from a restart never
//    saw the earlier ones), and the first probe answer closes it. The answers
//    of the other probes still out are dropped when they come, wherever they
//    are met, without putting the line out of step again; a receive without
//    a request never returns one. Once a command that went out after them
//    has its own answer, none of them can follow any more.
//  - in step, a command's own answer is simply the first answer frame with
//    its command byte after its request; the later parts of a multi-part
//    answer follow it in order.
//  - a reader that repeats an answer late, when the next request has gone
//    out with the same command byte, cannot be told by order: that repeat is
//    taken for the next command's answer and the line stays shifted by one.
//    So a check goes out after every kCheckEvery commands in step: the
//    barrier, sent while the line counts as in step, which ends such a
//    shift. An operation that reports one result for many exchanges ends
//    with a checked probe of its own (checkLine() of the channels).
//  - an answer frame the plug-in gives up (a wrong CRC, a head cut short)
//    while a command waits may have been its answer, or a part of the
//    answer it continues: a command that sent a request fails when a whole
//    answer frame with a wrong CRC was given up meanwhile, a receive without
//    a request (the next part of an answer in many parts) also when a head
//    was; the frame the command got then is no answer it can trust. A head
//    in front of a request's own answer costs nothing: it may be a frame
//    head that never ends, which gives way to the answer.
//  - a failure accounts for what its own exchange leaves: one stale answer
//    after it is taken for its late answer; any further one, like one after
//    a command that returned 0, is a shift that the next check reports.
// A new connection starts in step. The class only keeps the state; the
// channel that owns it reads and writes the line and serialises the calls.
class QuirnLineStep {
public:
    static constexpr unsigned char kProbe[2] = {0x52, 0x00};
    static constexpr int kProbeCommand = 0x52;
    // Commands in step between two checks.
    static constexpr int kCheckEvery = 16;

    void reset() {
        m_slipUnseen = false;
        m_excused = 0;
        m_outOfStep = false;
        m_barrierUp = false;
        m_probesOut = 0;
        m_sinceCheck = 0;
        m_lost = {};
    }
    bool inStep() const { return !m_outOfStep && !m_barrierUp; }
    bool barrierUp() const { return m_barrierUp; }
    int probesOut() const { return m_probesOut; }

    // The command did not end with exactly its own answer, or an answer came
    // that nobody waited for.
    void lose() { m_outOfStep = true; }

    // An answer frame met anywhere but as a command's own answer: a probe's
    // answer (while probes are out) closes the barrier when it is up, else it
    // is the late answer of another probe and is only dropped. Any other
    // answer is stale; a drained one was waited for by nobody. True when the
    // frame was a probe's.
    bool answerArrived(int command, bool drained) {
        if (isProbeAnswer(command)) {
            --m_probesOut;
            m_barrierUp = false;
            return true;
        }
        if (drained) m_outOfStep = true;
        staleSeen();
        return false;
    }
    // An answer came that no command took. The first one after a command
    // that reported a failure is that command's late answer; any other is a
    // sign that answers were shifted unseen (a repeat taken for the next
    // answer).
    void staleSeen() {
        if (m_excused > 0)
            --m_excused;
        else
            m_slipUnseen = true;
    }
    // How the last command ended for the application. A failure reported
    // accounts for what its own exchange leaves on the line after it: one
    // whole answer at most (its late answer; the rest of a cut one is no
    // whole frame). It never accounts for a shift seen before it, nor for
    // further stale answers after it: those stay recorded until a checked
    // probe reports them.
    void commandEnded(bool ok) { m_excused = ok ? 0 : 1; }
    // At the end of a checked probe: whether answers were shifted unseen
    // since the check before; the line is vouched for from here on.
    bool takeSlip() {
        const bool slipped = m_slipUnseen;
        m_slipUnseen = false;
        m_excused = 0;
        return slipped;
    }
    // A frame with the probe's command byte while probes are out: the answer
    // of one of them, since the reader answers in order.
    bool isProbeAnswer(int command) const { return m_probesOut > 0 && command == kProbeCommand; }
    // A command that went out after every probe has its own answer: the
    // answers of probes still counted can no longer come.
    void ownAnswer() { m_probesOut = 0; }

    // Before the request: a probe goes out now, for a line out of step or a
    // barrier still up, and as the regular check after kCheckEvery commands
    // in step.
    bool needsProbe() const { return !inStep() || m_sinceCheck >= kCheckEvery; }
    // A request goes out on a line in step: counted towards the next check.
    void requestSent() { ++m_sinceCheck; }
    // The answer frames lost so far, when a request goes out or an answer is
    // taken: losses before it are none of the next answer's.
    void lossesAt(const QuirnLostAnswers& now) { m_lost = now; }
    // Whether an answer frame was lost since lossesAt that the answer a
    // command takes now may stand in for (see above); lossesAt(now) follows.
    bool answerLost(const QuirnLostAnswers& now, bool receiveOnly) {
        const bool lost = now.spoiled > m_lost.spoiled || (receiveOnly && now.cut > m_lost.cut);
        m_lost = now;
        return lost;
    }

    void probeSent() {
        ++m_probesOut;
        m_barrierUp = true;
        m_outOfStep = false;  // back in step with the probe's answer
        m_sinceCheck = 0;
    }

private:
    bool m_slipUnseen = false;  // a stale answer came that no failure accounts for
    int m_excused = 0;          // stale answers the last command's failure accounts for
    bool m_outOfStep = false;
    bool m_barrierUp = false;  // a probe is out and none has been answered since
    int m_probesOut = 0;       // probes sent whose answer has not come
    int m_sinceCheck = 0;      // requests sent since the last probe
    QuirnLostAnswers m_lost;   // answer frames lost when the last request went out or answer was taken
};

#endif
