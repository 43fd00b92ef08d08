// Splits a byte stream into whole reader protocol frames.
#ifndef ZK_FRAME_SPLITTER_H
#define ZK_FRAME_SPLITTER_H

#include <cstdint>
#include <vector>

// Bytes go in as they arrive from a stream (space + commit, or feed); whole
// frames come out one at a time (next). The first byte tells the generation:
//   5..255     a standard frame; the byte is its length (5 to 255)
//   0x02       an advanced frame; bytes 1-2 are its length (7 to 32768)
//   0x03       an enhanced frame; bytes 1-2 are its length (9 to 32768)
// A header that can be no frame (first byte 0, 1 or 4, or a length below the
// generation's smallest frame) and one longer than 32768 or than the caller's
// room cost exactly one byte: it is dropped, so the stream resynchronises on
// the next byte, and next() reports the drop. Lengths are the whole frame's,
// header to CRC; the CRC is not checked here.
//
// Memory: the splitter keeps at most the start of one frame between reads, so
// a caller that reads only after next() answered kNeedMore holds no more than
// one frame plus one read chunk.
class ZkFrameSplitter {
public:
    static constexpr uint32_t kMaxFrame = 32768;
    static constexpr uint32_t kMinStandard = 5;
    static constexpr uint32_t kMinAdvanced = 7;
    static constexpr uint32_t kMinEnhanced = 9;

    enum Status {
        kFrame,      // a whole frame was copied out and removed
        kNeedMore,   // the frame at the front is not complete yet
        kBadHeader,  // the first byte starts no frame; it was dropped
        kTooLong,    // the header announces more than 32768 or the room; its first byte was dropped
    };

    struct Split {
        Status status;
        // kFrame: the frame's length; kTooLong, and kNeedMore once the header
        // is complete: the length the header announces; else 0.
        uint32_t length;
    };

    // Room for n bytes behind those buffered. Valid until the next call of
    // space, feed, next or clear.
    unsigned char* space(uint32_t n);
    // n bytes were written into the room; never counts more than was handed out.
    void commit(uint32_t n);
    // Copies the bytes in (space + commit).
    void feed(const unsigned char* bytes, uint32_t n);

    // Looks at the front of the buffered bytes. On kFrame the whole frame has
    // been copied to out, which has room bytes.
    Split next(unsigned char* out, uint32_t room);

    uint32_t buffered() const { return m_end - m_begin; }
    // Bytes of storage held, for checks of the memory bound.
    uint32_t storage() const { return static_cast<uint32_t>(m_bytes.size()); }
    void clear();

private:
    void dropFirstByte();

    std::vector<unsigned char> m_bytes;
    uint32_t m_begin = 0;    // first buffered byte
    uint32_t m_end = 0;      // behind the last buffered byte
    uint32_t m_offered = 0;  // room handed out by space and not yet committed
};

#endif
