// The secret bytes of the answers a connection may still get: the marks of
// every request sent whose answers (late, repeated, drained or dropped ones
// included) the line has not given up yet.
#ifndef QUIRN_ANSWER_MARKS_H
#define QUIRN_ANSWER_MARKS_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "zkProtocol.h"

// Frames carry no sequence number, so a received frame is matched to the
// requests it may answer by its command byte alone. A request's marks stay
// until a request sent after it has had its own answer: the reader answers
// in order, so nothing of the earlier one can follow that. A frame is
// logged with the marks of every request kept with its command byte; a
// frame whose command byte no kept request has (a wrong echo) may answer any
// of them and is logged with the marks of them all.
//
// The transceiving thread notes and retires under the reader's command
// order; the receiving threads ask for the marks of each frame they log.
class QuirnAnswerMarks {
public:
    QuirnAnswerMarks() { m_kept.reserve(kMaxKept); }

    // Before the request is built: its marks and command byte. The request's
    // marks apply at once (to the frame about to be sent); the answer's only
    // once the request goes out. command -1: a receive without a request,
    // which takes a further answer of the request before: its answer's marks
    // join those of that request at once.
    void prepare(const ZkSecrets& secrets, int command) {
        m_requestMarks = secrets.request;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (command >= 0) {
            m_nextAnswer = secrets.answer;
            m_nextCommand = command;
            return;
        }
        if (secrets.answer.empty()) return;
        if (!m_kept.empty() && m_kept.back().sequence == m_sent)
            m_kept.back().marks.add(secrets.answer);
        else
            keep({m_sent, -1, secrets.answer});
    }
    // The prepared request's own bytes, for its frame and its log line.
    const ZkSecretMarks& requestMarks() const { return m_requestMarks; }

    // The prepared request goes out now: once the drain and the barrier
    // before it are over, so that what they drop is never logged with its
    // marks instead of the marks of the request it answers.
    void requestGoesOut() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_sent;
        keep({m_sent, m_nextCommand, m_nextAnswer});
    }
    // The request sent last has had its own answer: the answers of those
    // before it can no longer come.
    void ownAnswer() {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t kept = 0;
        for (const Sent& s : m_kept)
            if (s.sequence >= m_sent) m_kept[kept++] = s;
        m_kept.resize(kept);
    }

    // The marks a received frame is logged and wiped with.
    ZkSecretMarks forFrame(const ZkProt& frame) const {
        ZkSecretMarks marks;
        if (frame.m_length == 0 || frame.directionOfProtocol() == ZkProt::kDirRequest) return marks;
        const int command = frame.commandOfProtocol();
        std::lock_guard<std::mutex> lock(m_mutex);
        bool known = false;
        for (const Sent& s : m_kept) {
            if (s.command == command) known = true;
            if (s.command == command || s.command < 0) marks.add(s.marks);
        }
        if (!known)
            for (const Sent& s : m_kept) marks.add(s.marks);
        return marks;
    }

private:
    struct Sent {
        uint64_t sequence;  // of the request, counted from the first on the stack
        int command;        // -1: any (a receive's marks, or kept ones merged)
        ZkSecretMarks marks;
    };
    // More requests than this without an own answer between them (a reader
    // that stays silent): the two oldest become one that any frame may
    // answer, so that nothing kept is lost.
    static constexpr size_t kMaxKept = 32;

    void keep(const Sent& sent) {
        if (m_kept.size() >= kMaxKept) {
            Sent& second = m_kept[1];
            second.marks.add(m_kept[0].marks);
            second.command = -1;
            m_kept.erase(m_kept.begin());
        }
        m_kept.push_back(sent);
    }

    ZkSecretMarks m_requestMarks;  // written and read under the command order
    mutable std::mutex m_mutex;    // guards the fields below
    ZkSecretMarks m_nextAnswer;
    int m_nextCommand = -1;
    uint64_t m_sent = 0;
    std::vector<Sent> m_kept;
};

#endif
