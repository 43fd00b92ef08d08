// Splits a byte stream into whole reader protocol frames.
#ifndef ZK_FRAME_SPLITTER_H
#define ZK_FRAME_SPLITTER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "zkWipedBytes.h"

// Bytes go in as they arrive from a stream (space + commit, or feed); whole
// frames come out one at a time (next). The first byte tells the generation:
//   5..255     a standard frame; the byte is its length (5 to 255)
//   0x02       an advanced frame; bytes 1-2 are its length (7 to 32768)
//   0x03       an enhanced frame; bytes 1-2 are its length (9 to 32768)
// Lengths are the whole frame's, header to CRC.
//
// The stream is not trusted to stay in step. Each of these costs one byte,
// so the search for a frame start goes on at the next byte, and next()
// reports the drop:
//   - a header that can be no frame (first byte 0, 1 or 4, or a length below
//     the generation's smallest frame);
//   - a header announcing more than 32768 bytes or more than the caller's room;
//   - a complete standard frame whose CRC is wrong (its one-byte header is
//     what any stray byte in front of a frame makes).
// A complete advanced or enhanced frame whose CRC is wrong has a sound
// header: it goes whole, or up to the first position inside it where a
// whole frame with a right CRC starts or still may, never byte by byte.
// A header that announces more than ever comes (a lone 0xFF, "02 7F FF",
// the first bytes of a frame that a reader restarted in) would hold up
// every byte behind it. So an incomplete head gives way as soon as a whole
// frame with a right CRC has come behind its start (a reader writes one
// frame after the other), and bytes that have not become a frame a head
// lifetime after the last byte arrived are given up: the first later
// position where a whole frame with a right CRC starts is taken as the new
// start, or, without one, all of them are dropped. The owner sets the
// lifetime to the receive timeout of the receive under way, so that a frame
// delivered in pieces loses nothing as long as that receive waits for it;
// without a lifetime a head waits for its tail until headIsStale.
//
// headIsStale is the barrier's word that the head held now is left of
// earlier answers. It goes at the next look, up to the first whole frame
// behind it, unless it is (or may still become) the head of a reader
// request: an enhanced frame whose direction byte has the request bit, or
// whose first five bytes are not all in yet. Such a head is kept and handed
// on once whole; it gives way only when a whole frame with a right CRC
// has come behind its start (a reader writes one frame after the other, so
// a head with a whole frame inside it was no frame), or with its lifetime.
//
// Memory: the splitter keeps at most the start of one frame between reads, so
// a caller that reads only after next() answered kNeedMore holds no more than
// one frame plus one read chunk.
class ZkFrameSplitter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr uint32_t kMaxFrame = 32768;
    static constexpr uint32_t kMinStandard = 5;
    static constexpr uint32_t kMinAdvanced = 7;
    static constexpr uint32_t kMinEnhanced = 9;
    // The head lifetime of a splitter whose owner sets none.
    static constexpr std::chrono::milliseconds kStaleAfter{600};

    enum Status {
        kFrame,      // a whole frame was copied out and removed
        kNeedMore,   // the frame at the front is not complete yet
        kBadHeader,  // the first byte starts no frame; it was dropped
        kTooLong,    // the header announces more than 32768 or the room; its first byte was dropped
        kBadCrc,     // the frame at the front has a wrong CRC: a standard frame's first
                     // byte was dropped, an advanced or enhanced frame's bytes up to the
                     // first place inside it where a frame starts or may start
        kStale,      // bytes that became no frame in time were dropped
    };

    struct Split {
        Status status;
        // kFrame: the frame's length; kTooLong and kBadCrc, and kNeedMore once
        // the header is complete: the length the header announces; kStale:
        // the bytes dropped; else 0.
        uint32_t length;
    };

    // Room for n bytes behind those buffered. Valid until the next call of
    // space, feed, next or clear.
    unsigned char* space(uint32_t n);
    // n bytes were written into the room, arriving at the given time; never
    // counts more than was handed out.
    void commit(uint32_t n, Clock::time_point arrived = Clock::now());
    // Copies the bytes in (space + commit).
    void feed(const unsigned char* bytes, uint32_t n, Clock::time_point arrived = Clock::now());

    // Looks at the front of the buffered bytes. On kFrame the whole frame has
    // been copied to out, which has room bytes. The clock is read only when
    // the front frame is incomplete.
    Split next(unsigned char* out, uint32_t room);
    Split next(unsigned char* out, uint32_t room, Clock::time_point now);
    // As next, but an incomplete frame is kept however old: for a reader
    // that has not yet read what may be waiting for it. Bytes are stamped
    // when they are read, not when they arrived, so a reader that comes
    // late would otherwise give up a frame whose rest is already there.
    Split nextKeepingPartial(unsigned char* out, uint32_t room) { return next(out, room, &m_lastArrival); }

    // When the bytes buffered now are given up unless more arrive; the far
    // future when nothing is buffered. A reader waiting for data waits no
    // longer than this, so that the bytes behind a bogus header come out in time.
    Clock::time_point staleAt() const;

    // How long a head waits for more bytes before it is given up; zero or
    // less: no limit.
    void setHeadLifetime(std::chrono::milliseconds lifetime) { m_lifetime = lifetime; }
    // The barrier's word that the first count bytes held now, the head, are
    // stale (see above). Without a whole frame behind the head only those
    // bytes go, never what came after the word.
    void headIsStale(uint32_t count) {
        m_staleBytes = count < buffered() ? count : buffered();
        m_headStale = m_staleBytes > 0;
    }
    // The bytes at p (have of them) are, or may still become, the head of a
    // reader request: an enhanced frame with the request bit in its
    // direction byte, or one whose direction byte has not come yet.
    static bool mayBeRequest(const unsigned char* p, uint32_t have);

    // Answer frames given up so far: whole ones with a sound two-byte-length
    // header and a wrong CRC (spoiled), and heads of such frames that never
    // became whole (cut: they gave way to a frame behind them or outlived
    // their lifetime). Neither counts what is or may be the frame of a
    // reader request, nor a head that headIsStale declared stale. Read from
    // any thread.
    uint64_t answersSpoiled() const { return m_spoiled.load(); }
    uint64_t answersCut() const { return m_cut.load(); }

    uint32_t buffered() const { return m_end - m_begin; }
    // Bytes of storage held, for checks of the memory bound.
    uint32_t storage() const { return static_cast<uint32_t>(m_bytes.size()); }
    void clear();
    // Gives up the first n bytes buffered (at most all of them).
    void discard(uint32_t n) { dropFront(n < buffered() ? n : buffered()); }
    // The whole storage, for checks that no byte copied out or given up
    // stays in it: every such byte is wiped, and storage given up as the
    // store grows is wiped as it is freed.
    const ZkWipedBytes& storageBytes() const { return m_bytes; }

private:
    // The length of the frame starting at p if its header is sound and the
    // room can take it, else 0 (with the status that says why); have is the
    // number of bytes from p on.
    static uint32_t headerLength(const unsigned char* p, uint32_t have, uint32_t room, Status& why);
    static bool crcMatches(const unsigned char* p, uint32_t length);
    Split next(unsigned char* out, uint32_t room, const Clock::time_point* now);
    Split dropStale(uint32_t room);
    // The first position behind the front where a whole frame with a right
    // CRC starts; buffered() when there is none.
    uint32_t wholeFrameBehind(uint32_t room);
    void dropFront(uint32_t n);
    // Zeros over the stored bytes from..to.
    void wipe(uint32_t from, uint32_t to);

    ZkWipedBytes m_bytes;
    uint32_t m_begin = 0;    // first buffered byte
    uint32_t m_end = 0;      // behind the last buffered byte
    uint32_t m_offered = 0;  // room handed out by space and not yet committed
    Clock::time_point m_lastArrival{};
    std::chrono::milliseconds m_lifetime{kStaleAfter};
    bool m_headStale = false;  // the front head was declared stale by headIsStale
    uint32_t m_staleBytes = 0;  // of them, the bytes held when it was
    // The search for a whole frame behind the front: positions below
    // m_scanned have been judged, and of them m_undecided (in order) could
    // not be yet.
    uint32_t m_scanned = 1;
    std::vector<uint32_t> m_undecided;
    std::atomic<uint64_t> m_spoiled{0};
    std::atomic<uint64_t> m_cut{0};
};

#endif
