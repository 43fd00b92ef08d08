// The frame splitter over byte streams. Expected frames are built here from
// the frame layout, never with ZkProt, so that a fault in one is not hidden
// by the same fault in the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "zkFrameSplitter.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A frame of the given generation (0 standard, 2 advanced, 3 enhanced) and
// whole length, payload bytes counting up, CRC (0x8408 reflected, start
// 0xFFFF) low byte first.
Bytes frame(int generation, uint32_t length) {
    Bytes f;
    if (generation == 0) {
        f = {static_cast<unsigned char>(length), 0xFF};
    } else {
        f = {static_cast<unsigned char>(generation), static_cast<unsigned char>(length >> 8),
             static_cast<unsigned char>(length)};
        if (generation == 3) f.insert(f.end(), {0x00, 0x01});
        f.push_back(0xFF);
    }
    for (unsigned char b = 0x65; f.size() < length - 2; ++b) f.push_back(b);
    uint16_t crc = 0xFFFF;
    for (unsigned char b : f) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : (crc >> 1);
    }
    f.push_back(static_cast<unsigned char>(crc));
    f.push_back(static_cast<unsigned char>(crc >> 8));
    return f;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What came out of the splitter: a frame's bytes, or a drop.
struct Event {
    ZkFrameSplitter::Status status;
    Bytes bytes;     // kFrame
    uint32_t length; // kTooLong: the announced length
    bool operator==(const Event& o) const { return status == o.status && bytes == o.bytes && length == o.length; }
};

Event got(const Bytes& f) { return {ZkFrameSplitter::kFrame, f, 0}; }
const Event kBad{ZkFrameSplitter::kBadHeader, {}, 0};
Event tooLong(uint32_t length) { return {ZkFrameSplitter::kTooLong, {}, length}; }
Event badCrc(uint32_t length) { return {ZkFrameSplitter::kBadCrc, {}, length}; }
Event stale(uint32_t dropped) { return {ZkFrameSplitter::kStale, {}, dropped}; }

std::ostream& operator<<(std::ostream& os, const Event& e) {
    const char* names[] = {"frame", "need-more", "bad-header", "too-long", "bad-crc", "stale"};
    os << names[e.status];
    if (e.status == ZkFrameSplitter::kFrame) os << "(" << e.bytes.size() << " bytes)";
    if (e.status != ZkFrameSplitter::kFrame && e.length != 0) os << "(" << e.length << ")";
    return os;
}

struct Outcome {
    std::vector<Event> events;
    uint32_t left = 0;  // bytes still buffered at the end
};

using Clock = ZkFrameSplitter::Clock;
const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

// Takes every frame and drop out as of the given time.
void drain(ZkFrameSplitter& s, std::vector<unsigned char>& out, uint32_t room, Clock::time_point now, Outcome& run) {
    while (true) {
        const ZkFrameSplitter::Split r = s.next(out.data(), room, now);
        if (r.status == ZkFrameSplitter::kNeedMore) break;
        if (r.status == ZkFrameSplitter::kFrame)
            run.events.push_back(got(Bytes(out.begin(), out.begin() + r.length)));
        else
            run.events.push_back({r.status, {}, r.status == ZkFrameSplitter::kBadHeader ? 0 : r.length});
    }
}

// Feeds the stream in the given pieces, all at once, taking every frame out
// after each; with quiet, the line then stays silent for as long as the
// splitter keeps an incomplete frame.
Outcome split(const Bytes& stream, const std::vector<size_t>& cuts, uint32_t room, bool quiet = false) {
    ZkFrameSplitter s;
    Outcome run;
    std::vector<unsigned char> out(room);
    size_t at = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        s.feed(stream.data() + at, static_cast<uint32_t>(end - at), kStart);
        at = end;
        drain(s, out, room, kStart, run);
    }
    if (quiet) drain(s, out, room, kStart + ZkFrameSplitter::kStaleAfter, run);
    run.left = s.buffered();
    return run;
}

Bytes corrupt(Bytes f) {
    f.back() ^= 0x01;
    return f;
}

std::vector<Event> framesOf(const std::vector<Event>& events) {
    std::vector<Event> frames;
    for (const Event& e : events)
        if (e.status == ZkFrameSplitter::kFrame) frames.push_back(e);
    return frames;
}

}  // namespace

TEST(FrameSplitter, StreamsCutAnywhere) {
    const Bytes std5 = {0x05, 0xFF, 0x65, 0xE5, 0xCB};
    const Bytes adv7 = {0x02, 0x00, 0x07, 0xFF, 0x65, 0x6E, 0x61};
    const Bytes enh9 = {0x03, 0x00, 0x09, 0x00, 0x01, 0xFF, 0x65, 0x32, 0x1B};
    ASSERT_EQ(std5, frame(0, 5));
    ASSERT_EQ(adv7, frame(2, 7));
    ASSERT_EQ(enh9, frame(3, 9));
    const Bytes std255 = frame(0, 255), adv32768 = frame(2, 32768), enh32768 = frame(3, 32768);
    const Bytes advAnswer = frame(2, 8);
    // 300 bytes of noise from a fixed seed.
    Bytes noise(300);
    uint32_t seed = 0x2545F491;
    for (unsigned char& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    // An enhanced frame of 40 bytes with a wrong CRC: one holds the header
    // of a frame of 256 bytes in its data, one a whole frame.
    Bytes lookAlike = frame(3, 40);
    lookAlike[10] = 0x03;
    lookAlike[11] = 0x01;
    lookAlike[12] = 0x00;
    lookAlike = corrupt(lookAlike);
    Bytes holdsAFrame = frame(3, 40);
    std::copy(adv7.begin(), adv7.end(), holdsAFrame.begin() + 10);
    holdsAFrame = corrupt(holdsAFrame);
    const Bytes prefix4 = Bytes(enh32768.begin(), enh32768.begin() + 4);
    const struct {
        const char* name;
        Bytes stream;
        uint32_t room;
        std::vector<Event> events;
        uint32_t left;
        bool quiet = false;       // the line goes silent behind the stream
        bool framesOnly = false;  // only the frames that come out are compared
    } cases[] = {
        {"one frame of each generation, merged", join({std5, adv7, enh9}), 32768, {got(std5), got(adv7), got(enh9)}, 0},
        {"smallest and largest standard", join({std5, std255, std5}), 32768, {got(std5), got(std255), got(std5)}, 0},
        {"largest advanced and enhanced", join({adv32768, enh32768, adv7}), 32768,
         {got(adv32768), got(enh32768), got(adv7)}, 0},
        {"first bytes 0, 1 and 4 start no frame", join({{0x00, 0x01, 0x04}, adv7}), 32768, {kBad, kBad, kBad, got(adv7)}, 0},
        {"lengths below the smallest frame", join({{0x02, 0x00, 0x04, 0x03, 0x00, 0x00}, enh9}), 32768,
         {kBad, kBad, kBad, kBad, kBad, kBad, got(enh9)}, 0},
        // One below the generation's smallest: the marker and the high length
        // byte go, and the low byte then reads as a standard length.
        {"advanced length 6", {0x02, 0x00, 0x06}, 32768, {kBad, kBad}, 1},
        {"enhanced length 8", {0x03, 0x00, 0x08}, 32768, {kBad, kBad}, 1},
        {"advanced length 32769", {0x02, 0x80, 0x01}, 32768, {tooLong(32769)}, 2},
        {"enhanced length 65535", {0x03, 0xFF, 0xFF}, 32768, {tooLong(65535)}, 2},
        {"length above the caller's room", join({{0x02, 0x00, 0x64}, advAnswer}), 99,
         {tooLong(100), kBad, tooLong(100), got(advAnswer)}, 0},
        {"standard length above the room", join({{0x0A}, advAnswer}), 9, {tooLong(10), got(advAnswer)}, 0},
        {"a frame exactly the room", advAnswer, 8, {got(advAnswer)}, 0},
        {"an unfinished frame is kept", join({adv7, Bytes(enh9.begin(), enh9.end() - 1)}), 32768, {got(adv7)}, 8},
        // Resynchronisation: a stray byte, a bogus header or noise costs the
        // bytes it spoils, never the frames behind it.
        {"an unfinished frame is given up once the line is quiet", Bytes(enh9.begin(), enh9.end() - 1), 32768,
         {stale(8)}, 0, true},
        {"a lone 0xFF before an answer", join({{0xFF}, advAnswer}), 32768, {stale(1), got(advAnswer)}, 0, true},
        {"a header 02 7F FF before an answer", join({{0x02, 0x7F, 0xFF}, advAnswer}), 32768,
         {stale(3), got(advAnswer)}, 0, true},
        {"a stray 0x40 before an answer", join({{0x40}, enh9}), 32768, {stale(1), got(enh9)}, 0, true},
        {"02 00 before an answer", join({{0x02, 0x00}, advAnswer}), 32768, {kBad, kBad, got(advAnswer)}, 0},
        {"a stray 0x07 makes a frame with a wrong CRC of one byte", join({{0x07}, enh9}), 32768,
         {badCrc(7), got(enh9)}, 0},
        // A frame with a sound header and a wrong CRC goes whole, or up to
        // the first whole frame with a right CRC that starts inside it; a
        // standard frame's one-byte header costs one byte.
        {"a frame with a wrong CRC goes whole", join({corrupt(adv7), std5}), 32768, {badCrc(7), got(std5)}, 0},
        {"a wrong CRC with a look-alike header inside", join({lookAlike, enh9}), 32768, {got(enh9)}, 0, false, true},
        {"a wrong CRC with a whole frame inside", join({holdsAFrame, enh9}), 32768, {got(adv7), got(enh9)}, 0, false,
         true},
        {"a standard frame with a wrong CRC costs one byte", join({corrupt(std5), enh9}), 32768,
         {badCrc(5), stale(4), got(enh9)}, 0},
        // An incomplete head gives way to a whole frame behind its start at
        // once, without its lifetime: a reader restarted mid-frame.
        {"four bytes of a frame's start before a whole answer", join({prefix4, advAnswer}), 32768,
         {stale(4), got(advAnswer)}, 0},
        {"a wrong CRC before an answer", join({corrupt(advAnswer), enh9, adv7}), 32768, {got(enh9), got(adv7)}, 0, true,
         true},
        {"a cut answer before a whole one", join({Bytes(advAnswer.begin(), advAnswer.begin() + 4), advAnswer}), 32768,
         {got(advAnswer)}, 0, true, true},
        {"300 noise bytes before an answer", join({noise, advAnswer}), 32768, {got(advAnswer)}, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seen = [&](const Outcome& r) { return c.framesOnly ? framesOf(r.events) : r.events; };
        const Outcome whole = split(c.stream, {}, c.room, c.quiet);
        EXPECT_EQ(c.events, seen(whole));
        EXPECT_EQ(c.left, whole.left);
        // Every single cut (for the short streams), then byte by byte: the same.
        if (c.stream.size() < 1024) {
            for (size_t cut = 1; cut < c.stream.size(); ++cut) {
                const Outcome r = split(c.stream, {cut}, c.room, c.quiet);
                EXPECT_EQ(c.events, seen(r)) << "cut at " << cut;
                EXPECT_EQ(c.left, r.left) << "cut at " << cut;
            }
        }
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < c.stream.size(); ++cut) everyByte.push_back(cut);
        const Outcome bytewise = split(c.stream, everyByte, c.room, c.quiet);
        EXPECT_EQ(c.events, seen(bytewise));
        EXPECT_EQ(c.left, bytewise.left);
    }
}

TEST(FrameSplitter, RoomAndMemoryStayBounded) {
    ZkFrameSplitter s;
    unsigned char out[32768];
    // Reading 4 KiB at a time, taking out every frame before the next read,
    // the splitter holds at most one frame plus one read.
    const Bytes stream = join({Bytes(5000, 0x00), frame(2, 32768), Bytes(3, 0x04), frame(3, 20000), frame(0, 255)});
    constexpr uint32_t kChunk = 4096;
    int frames = 0;
    for (size_t at = 0; at < stream.size(); at += kChunk) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunk, stream.size() - at));
        std::copy(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n), s.space(kChunk));
        s.commit(n);
        ZkFrameSplitter::Split r;
        while ((r = s.next(out, sizeof(out))).status != ZkFrameSplitter::kNeedMore)
            if (r.status == ZkFrameSplitter::kFrame) ++frames;
        EXPECT_LT(s.buffered(), 32768u);
        EXPECT_LE(s.storage(), 32768u + kChunk);
    }
    EXPECT_EQ(3, frames);
    EXPECT_EQ(0u, s.buffered());

    // A commit never counts more than the room handed out; clear empties.
    s.space(3);
    s.commit(100);
    EXPECT_EQ(3u, s.buffered());
    s.commit(1);
    EXPECT_EQ(3u, s.buffered());
    s.clear();
    EXPECT_EQ(0u, s.buffered());
    EXPECT_EQ(ZkFrameSplitter::kNeedMore, s.next(out, sizeof(out)).status);
}

// A frame in pieces lives as long as its pieces keep coming; only a pause of
// kStaleAfter gives it up, and then the search goes on behind its first byte.
TEST(FrameSplitter, PartialFrameLivesUntilTheLineIsQuiet) {
    const Bytes answer = frame(3, 12);
    const Bytes head(answer.begin(), answer.begin() + 5), tail(answer.begin() + 5, answer.end());
    unsigned char out[64];
    const auto justBefore = ZkFrameSplitter::kStaleAfter - std::chrono::milliseconds(1);

    ZkFrameSplitter s;
    EXPECT_EQ(Clock::time_point::max(), s.staleAt());
    s.feed(head.data(), static_cast<uint32_t>(head.size()), kStart);
    EXPECT_EQ(kStart + ZkFrameSplitter::kStaleAfter, s.staleAt());
    EXPECT_EQ(ZkFrameSplitter::kNeedMore, s.next(out, sizeof(out), kStart + justBefore).status);
    // Each piece gives the frame time again.
    s.feed(tail.data(), 3, kStart + justBefore);
    EXPECT_EQ(ZkFrameSplitter::kNeedMore, s.next(out, sizeof(out), kStart + 2 * justBefore).status);
    s.feed(tail.data() + 3, static_cast<uint32_t>(tail.size() - 3), kStart + 2 * justBefore);
    const ZkFrameSplitter::Split r = s.next(out, sizeof(out), kStart + 2 * justBefore);
    ASSERT_EQ(ZkFrameSplitter::kFrame, r.status);
    EXPECT_EQ(answer, Bytes(out, out + r.length));

    // The same head, then silence: given up, and the next frame is whole.
    s.feed(head.data(), static_cast<uint32_t>(head.size()), kStart);
    const ZkFrameSplitter::Split dropped = s.next(out, sizeof(out), kStart + ZkFrameSplitter::kStaleAfter);
    EXPECT_EQ(ZkFrameSplitter::kStale, dropped.status);
    EXPECT_EQ(5u, dropped.length);
    EXPECT_EQ(0u, s.buffered());
    s.feed(answer.data(), static_cast<uint32_t>(answer.size()), kStart + ZkFrameSplitter::kStaleAfter);
    EXPECT_EQ(ZkFrameSplitter::kFrame, s.next(out, sizeof(out)).status);
}

namespace {

// An enhanced frame of the given whole length with the given direction byte
// (1 request, 2 answer).
Bytes enhanced(uint32_t length, unsigned char direction) {
    Bytes f = frame(3, length);
    f[4] = direction;
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i + 2 < f.size(); ++i) {
        crc ^= f[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : (crc >> 1);
    }
    f[f.size() - 2] = static_cast<unsigned char>(crc);
    f[f.size() - 1] = static_cast<unsigned char>(crc >> 8);
    return f;
}

Bytes prefix(const Bytes& f, size_t n) { return Bytes(f.begin(), f.begin() + static_cast<long>(n)); }
Bytes suffix(const Bytes& f, size_t n) { return Bytes(f.begin() + static_cast<long>(n), f.end()); }

// Everything the splitter gives out now, drops included, until it needs more.
std::vector<Event> takeAll(ZkFrameSplitter& s, Clock::time_point now) {
    std::vector<Event> out;
    unsigned char buffer[512];
    while (true) {
        const ZkFrameSplitter::Split r = s.next(buffer, sizeof(buffer), now);
        if (r.status == ZkFrameSplitter::kNeedMore) return out;
        if (r.status == ZkFrameSplitter::kFrame)
            out.push_back(got(Bytes(buffer, buffer + r.length)));
        else
            out.push_back({r.status, {}, r.length});
    }
}

}  // namespace

// The barrier declares the head held stale: an answer's head goes (only the
// bytes held then, when no whole frame has come behind it), a reader
// request's head, or one too short to tell, is kept and handed on once whole,
// and gives way only to a whole frame behind its start.
TEST(FrameSplitter, AStaleHeadGoesUnlessItMayBeAReaderRequest) {
    const Bytes answer = enhanced(40, 0x02), request = enhanced(300, 0x01), probe = enhanced(10, 0x02);
    const Bytes advanced = frame(2, 40);
    struct Row {
        const char* name;
        Bytes held;    // before the word
        Bytes behind;  // after it
        std::vector<Event> expected;
    };
    const Row rows[] = {
        {"an answer's head, the probe's answer behind", prefix(answer, 8), probe, {stale(8), got(probe)}},
        {"an answer's head, nothing behind", prefix(answer, 8), {}, {stale(8)}},
        {"an answer's head, part of the next frame behind", prefix(answer, 8), prefix(probe, 4), {stale(8)}},
        {"a two-port head", prefix(advanced, 8), probe, {stale(8), got(probe)}},
        {"a cut answer's head whose length the probe's answer fills", prefix(probe, 5), probe,
         {stale(5), got(probe)}},
        {"a request's head, its tail behind", prefix(request, 150), join({suffix(request, 150), probe}),
         {got(request), got(probe)}},
        {"a request's head, its tail not yet", prefix(request, 150), {}, {}},
        {"a request's head, a whole frame behind it", prefix(request, 150), probe, {stale(150), got(probe)}},
        {"three bytes of an enhanced frame, a request's rest behind", prefix(request, 3), suffix(request, 3),
         {got(request)}},
        {"three bytes of an enhanced frame, the probe's answer behind", prefix(answer, 3), probe,
         {stale(3), got(probe)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZkFrameSplitter s;
        s.setHeadLifetime(std::chrono::milliseconds(0));
        s.feed(row.held.data(), static_cast<uint32_t>(row.held.size()), kStart);
        EXPECT_TRUE(takeAll(s, kStart).empty());
        s.headIsStale(s.buffered());
        if (!row.behind.empty()) s.feed(row.behind.data(), static_cast<uint32_t>(row.behind.size()), kStart);
        EXPECT_EQ(row.expected, takeAll(s, kStart + std::chrono::hours(1)));
    }
}

// A head waits for its tail as long as its lifetime, the receive timeout in
// force: a pause of 1.2 s inside a frame costs nothing at 3 s, and without a
// lifetime nothing but the barrier gives a head up.
TEST(FrameSplitter, AHeadWaitsItsLifetime) {
    const Bytes answer = enhanced(40, 0x02);
    ZkFrameSplitter s;
    s.setHeadLifetime(std::chrono::milliseconds(3000));
    s.feed(answer.data(), 8, kStart);
    EXPECT_EQ(kStart + std::chrono::milliseconds(3000), s.staleAt());
    const Clock::time_point later = kStart + std::chrono::milliseconds(1200);
    EXPECT_TRUE(takeAll(s, later).empty());
    s.feed(answer.data() + 8, static_cast<uint32_t>(answer.size() - 8), later);
    EXPECT_EQ(std::vector<Event>{got(answer)}, takeAll(s, later));

    s.feed(answer.data(), 8, kStart);
    EXPECT_TRUE(takeAll(s, kStart + std::chrono::milliseconds(2999)).empty());
    EXPECT_EQ(std::vector<Event>{stale(8)}, takeAll(s, kStart + std::chrono::milliseconds(3000)));

    s.setHeadLifetime(std::chrono::milliseconds(0));
    s.feed(answer.data(), 8, kStart);
    EXPECT_EQ(Clock::time_point::max(), s.staleAt());
    EXPECT_TRUE(takeAll(s, kStart + std::chrono::hours(24)).empty());
    s.headIsStale(s.buffered());
    EXPECT_EQ(std::vector<Event>{stale(8)}, takeAll(s, kStart + std::chrono::hours(24)));
}

// The answer frames given up are counted, so that a receive can tell that
// the frame it gets may stand in for a lost one: a whole answer with a wrong
// CRC (spoiled), an answer's head given up (cut). Never a reader request's
// frame, a head the barrier declared stale, stray bytes or a standard frame,
// whose one-byte header any stray byte forms.
TEST(FrameSplitter, AnswersGivenUpAreCounted) {
    const Bytes answer = enhanced(40, 0x02), request = enhanced(40, 0x01), next = enhanced(12, 0x02);
    struct Row {
        const char* name;
        Bytes stream;
        bool barrierWord;  // the barrier declares the head stale before the rest comes
        uint64_t spoiled;
        uint64_t cut;
    };
    const Row rows[] = {
        {"an answer with a wrong CRC", join({corrupt(answer), next}), false, 1, 0},
        {"a two-port answer with a wrong CRC", join({corrupt(frame(2, 40)), next}), false, 1, 0},
        {"a reader request with a wrong CRC", join({corrupt(request), next}), false, 0, 0},
        {"a standard frame with a wrong CRC", join({corrupt(frame(0, 20)), next}), false, 0, 0},
        {"an answer cut short, the next one behind it", join({prefix(answer, 20), next}), false, 0, 1},
        {"a request cut short, an answer behind it", join({prefix(request, 20), next}), false, 0, 0},
        {"stray bytes", join({Bytes{0x00, 0x01, 0x04}, next}), false, 0, 0},
        {"a head the barrier declared stale", join({prefix(answer, 20), next}), true, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZkFrameSplitter s;
        s.setHeadLifetime(std::chrono::milliseconds(0));
        const uint32_t head = row.barrierWord ? 20 : static_cast<uint32_t>(row.stream.size());
        s.feed(row.stream.data(), head, kStart);
        std::vector<Event> events = takeAll(s, kStart);
        if (row.barrierWord) s.headIsStale(s.buffered());
        s.feed(row.stream.data() + head, static_cast<uint32_t>(row.stream.size() - head), kStart);
        const std::vector<Event> more = takeAll(s, kStart);
        events.insert(events.end(), more.begin(), more.end());
        EXPECT_EQ(std::vector<Event>{got(next)}, framesOf(events));
        EXPECT_EQ(row.spoiled, s.answersSpoiled());
        EXPECT_EQ(row.cut, s.answersCut());
    }
    // A head that outlives its lifetime is cut too.
    ZkFrameSplitter s;
    s.setHeadLifetime(std::chrono::milliseconds(300));
    s.feed(answer.data(), 20, kStart);
    takeAll(s, kStart + std::chrono::milliseconds(300));
    EXPECT_EQ(1u, s.answersCut());
}
