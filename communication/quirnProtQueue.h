// Reassembly queue for stream transports: bytes in, whole frames out.
#ifndef QUIRN_PROT_QUEUE_H
#define QUIRN_PROT_QUEUE_H

#include <cstdint>

#include "quirnPlugin.h"
#include "zkFrameSplitter.h"

// Per read: next(room), read at most room bytes there, addSize(count read),
// then popProtocol until it answers 0. Frames of all three generations are
// recognised by the rule of ZkFrameSplitter; a header that can be no frame,
// one longer than the caller's buffer, or a frame with a wrong CRC costs one
// byte and the search goes on, and a partial frame that stops growing for
// its lifetime is given up, so a corrupt stream resynchronises by itself.
class QuirnProtQueue {
public:
    // Room for n bytes behind the filled part; valid until the next call of
    // next, popProtocol or clear.
    unsigned char* next(uint32_t n) { return m_splitter.space(n); }
    // n bytes were written into the room; never more than next handed out.
    void addSize(uint32_t n) { m_splitter.commit(n); }
    // Length of the whole frame copied to buffer, 0 when none is complete yet.
    // A partial frame that stopped growing is given up only when mayGiveUp
    // is set: by a reader that has just found that nothing more came.
    uint32_t popProtocol(unsigned char* buffer, uint32_t size, bool mayGiveUp = true);
    // The first count bytes held are the stale head of a frame: they go at
    // the next popProtocol unless they may be a reader request's (see
    // ZkFrameSplitter::headIsStale).
    void headIsStale(uint32_t count) { m_splitter.headIsStale(count); }
    // How long a partial frame waits for more bytes; zero or less: no limit.
    void setHeadLifetime(std::chrono::milliseconds lifetime) { m_splitter.setHeadLifetime(lifetime); }
    void clear() { m_splitter.clear(); }
    void discard(uint32_t n) { m_splitter.discard(n); }
    // When the partial frame held now is given up unless more bytes come
    // (see ZkFrameSplitter); a reader waiting for bytes waits no longer.
    ZkFrameSplitter::Clock::time_point staleAt() const { return m_splitter.staleAt(); }
    uint32_t filled() const { return m_splitter.buffered(); }
    // The answer frames given up so far (see ZkFrameSplitter::answersSpoiled).
    QuirnLostAnswers lostAnswers() const { return {m_splitter.answersSpoiled(), m_splitter.answersCut()}; }

private:
    ZkFrameSplitter m_splitter;
};

#endif
