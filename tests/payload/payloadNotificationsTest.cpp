// Buffered data (0x22), tag events (0x2B), diagnostic events (0x2D, 0x6E)
// and input events (0x2C, 0x74): the record parsers on fixed payloads, the
// forms for requests the reader sends with their answers, and the read
// commands end to end against the simulated reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RecordQueue.h"
#include "records/KelmBrmItem.h"
#include "records/KelmDiagEventItem.h"
#include "records/KelmInputEventItem.h"
#include "records/KelmTagEventItem.h"
#include "payloadCommandFixture.h"

namespace {

using KELM::BrmItem;
using KELM::BrmLayout;
using KELM::DiagEventItem;
using KELM::InputEventItem;
using KELM::TagEventItem;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::bytesOf;
using payloadtest::cat;
using payloadtest::cursorIndex;

// The parsers read from m_cursor, so it has to stand on the first byte before any of them runs.
// Since it starts at index 0, cursorIndex gives the number of bytes a parser consumed, and the
// tests compare that with the payload size.
std::unique_ptr<ZkPayl> payloadOf(const Bytes& bytes) {
    auto p = std::make_unique<ZkPayl>();
    payloadtest::fill(*p, bytes);
    p->m_cursor = p->m_data;
    return p;
}

// A buffer pair whose request holds what the reader sent and whose response
// holds stale bytes, so an operation that forgets to set its answer shows.
std::unique_ptr<PlBuf> requestOf(const Bytes& bytes) {
    auto buf = std::make_unique<PlBuf>();
    payloadtest::fill(buf->request, bytes);
    payloadtest::fill(buf->response, {0xEE, 0xEE, 0xEE});
    return buf;
}

// One buffered-read data set: its length field (counting itself) and body.
Bytes dataSet(const Bytes& body) {
    // The length goes out high byte first and includes its own two bytes: a body of the single
    // byte 0x07 becomes 00 03 07.
    const size_t n = body.size() + 2;
    return cat({{static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)}, body});
}

// Empties the queue by popping until it reports nothing left, and hands ownership of the items to
// the caller in pop order, oldest first. A later itemCount on the same queue therefore counts only
// what was added after the drain.
template <typename T>
std::vector<std::unique_ptr<const T>> drain(RecordQueue<T>& queue) {
    std::vector<std::unique_ptr<const T>> out;
    std::unique_ptr<const T> item;
    while (queue.pop(item)) out.push_back(std::move(item));
    return out;
}

// The second byte defaults to 0 because it counts only when bit 0x80 is set in the first; cases
// that need it pass both.
BrmLayout layout(uint8_t b1, uint8_t b2 = 0) {
    BrmLayout l;
    l.byte1 = b1;
    l.byte2 = b2;
    return l;
}

const Bytes kIdd8 = {1, 2, 3, 4, 5, 6, 7, 8};

// ------------------------------------------------------------ buffered data

struct BrmCase {
    const char* name;
    BrmLayout layout;
    Bytes body;  // behind the length field
    int result;
    // Runs only when the expected result is 0, so the failure cases can pass nullptr here.
    std::function<void(const BrmItem&)> check;
};

// Each body is wrapped in a length field and parsed under its own layout. The layout bits decide
// which sectors are present; nothing in the body names them, so a wrong bit would shift the
// meaning of all bytes behind it.
TEST(BrmDataSet, SectorsByLayout) {
    const std::vector<BrmCase> cases = {
        {"epc with xpc word", layout(0x01),
         cat({{0x84, 0x02, 14, 0x02, 0x00, 0x12, 0x34}, kIdd8, {9, 10}}), 0,
         [](const BrmItem& i) {
             EXPECT_EQ(0x84, i.trType);
             EXPECT_EQ(2, i.iddType);
             // The length 14 covers the whole identifier field: 2 bytes of protocol control word,
             // 2 of extension word and 10 of identifier. The extension word is there because bit
             // 0x0200 is set in the control word; with 0x3000, as in the tag event case further
             // down, the identifier would follow at once.
             EXPECT_EQ(0x0200, i.epcC1G2_Pc);
             EXPECT_EQ(0x1234, i.epcC1G2_XpcW1);
             EXPECT_EQ(10u, i.idd.size());
         }},
        {"iso 15693 extension of 10, no scanner id", layout(0x81, 0x04), cat({{0x03, 0x00, 10, 0xA1, 0xA2}, kIdd8}), 0,
         [](const BrmItem& i) {
             // For type 0x03, bit 0x04 of layout byte 2 means that extra bytes lead the
             // identifier. Length 10 is 2 extra bytes plus 8 of identifier, so bytes 2 and 3 keep
             // their -1. The same bit announces a scanner id for other types, which is why the
             // scanner id has to stay unset here.
             EXPECT_EQ(0xA1, i.iso15693_Byte0);
             EXPECT_EQ(0xA2, i.iso15693_Dsfid);
             EXPECT_EQ(-1, i.iso15693_Byte2);
             EXPECT_EQ(kIdd8, i.idd);
             EXPECT_EQ(-1, i.scannerId.idType);
         }},
        {"iso 15693 extension of 12", layout(0x81, 0x04), cat({{0x03, 0x00, 12, 0xA1, 0xA2, 0xA3, 0xA4}, kIdd8}), 0,
         [](const BrmItem& i) {
             // Length 12 is 4 extra bytes plus 8 of identifier. Length 11 fits neither form and is
             // refused with -104 among the failures.
             EXPECT_EQ(0xA3, i.iso15693_Byte2);
             EXPECT_EQ(0xA4, i.iso15693_Byte3);
             EXPECT_EQ(kIdd8, i.idd);
         }},
        {"other type reads the scanner id", layout(0x81, 0x04), {0x04, 0x00, 2, 0xAA, 0xBB, 0x07, 3, 'a', 'b', 'c'}, 0,
         [](const BrmItem& i) {
             // Same layout as the two cases before, but type 0x04: the identifier is taken as it
             // is, and bit 0x04 now brings a scanner id made of a type byte (7), a length byte (3)
             // and that many characters.
             EXPECT_EQ((Bytes{0xAA, 0xBB}), i.idd);
             EXPECT_EQ(7, i.scannerId.idType);
             EXPECT_EQ("abc", i.scannerId.id);
         }},
        {"type 03 without the extension bit", layout(0x01), {0x03, 0x00, 3, 1, 2, 3}, 0,
         [](const BrmItem& i) {
             // Without bit 0x04 in layout byte 2 the three bytes are plain identifier, although
             // the type is 0x03.
             EXPECT_EQ((Bytes{1, 2, 3}), i.idd);
             EXPECT_EQ(-1, i.iso15693_Byte0);
         }},
        {"data blocks", layout(0x02), {0x00, 0x02, 0x03, 1, 2, 3, 4, 5, 6}, 0,
         [](const BrmItem& i) {
             // The header is a two-byte block count and a one-byte block size, so 00 02 03 asks
             // for 2 * 3 = 6 data bytes. The failure case with the same header has only five and
             // gives -102.
             EXPECT_EQ(2u, i.dataBlocks.blockCount);
             EXPECT_EQ(3u, i.dataBlocks.blockSize);
             EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), i.dataBlocks.data);
         }},
        {"time before date", layout(0x60), {0x0C, 0x22, 0x3A, 0x99, 20, 26, 5, 6}, 0,
         [](const BrmItem& i) {
             // Time comes first in a buffered data set, whereas tag events put the date first.
             // Seconds and milliseconds share one word: 0x3A99 is 15001, hence 15 s and 1 ms. The
             // year is century and year in two bytes, 20 and 26.
             EXPECT_EQ(12, i.dateTime.hour);
             EXPECT_EQ(34, i.dateTime.minute);
             EXPECT_EQ(15, i.dateTime.second);
             EXPECT_EQ(1, i.dateTime.millisecond);
             EXPECT_EQ(2026, i.dateTime.year);
             EXPECT_EQ(5, i.dateTime.month);
             EXPECT_EQ(6, i.dateTime.day);
         }},
        {"antenna with extension", layout(0x90, 0x08), {0x07, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 0,
         [](const BrmItem& i) {
             // The extension is 8 bytes long, of which the first four are stored. The four 0xFF
             // bytes are still consumed, as the cursor check after the parse shows; with 7
             // extension bytes the parse ends in -102.
             EXPECT_EQ(7, i.antennas.antenna);
             EXPECT_EQ(0x0102, i.antennas.extWord);
             EXPECT_EQ(3, i.antennas.extByte1);
             EXPECT_EQ(4, i.antennas.extByte2);
         }},
        {"input, mac, direction", layout(0x80, 0x23), {0x01, 0x02, 1, 2, 3, 4, 5, 6, 0x09}, 0,
         [](const BrmItem& i) {
             // Layout byte 2 is 0x23, three bits for three sectors, and the order in the data is
             // fixed: two input bytes, six address bytes, one direction byte.
             EXPECT_EQ(1, i.input.input);
             EXPECT_EQ(2, i.input.inputExt);
             EXPECT_EQ(6, i.mac.address[5]);
             EXPECT_EQ(9, i.direction.value);
         }},
        {"two rssi entries", layout(0x80, 0x10), {2, 1, 0x40, 0x01, 0x00, 0x00, 0x05, 2, 0x41, 0x02, 0x00, 0x00, 0x06}, 0,
         [](const BrmItem& i) {
             // A count byte leads, then 6 bytes per entry: antenna, rssi, a two-byte phase and a
             // two-byte auxiliary word. Two entries make 1 + 2 * 6 = 13 bytes. This form has no
             // auxiliary byte, so that field stays -1.
             ASSERT_EQ(2u, i.rssiItems.size());
             EXPECT_EQ(1, i.rssiItems[0].antennaNo);
             EXPECT_EQ(0x40, i.rssiItems[0].rssi);
             EXPECT_EQ(0x100, i.rssiItems[0].phaseRaw);
             EXPECT_EQ(5, i.rssiItems[0].auxWord);
             EXPECT_EQ(-1, i.rssiItems[0].auxByte);
             EXPECT_EQ(0x200, i.rssiItems[1].phaseRaw);
         }},
        {"rssi count 0", layout(0x80, 0x10), {0}, 0, [](const BrmItem& i) { EXPECT_TRUE(i.rssiItems.empty()); }},
        {"layout byte 2 ignored without bit 0x80", layout(0x10, 0x08), {0x07}, 0,
         [](const BrmItem& i) { EXPECT_EQ(-1, i.antennas.extByte1); }},
        // Failures.
        {"epc idd shorter than pc", layout(0x01), {0x84, 0x02, 1, 0x30}, -104, nullptr},
        {"epc idd shorter than xpc", layout(0x01), {0x09, 0x02, 3, 0x02, 0x00, 0x11}, -104, nullptr},
        {"iso 15693 extension of 11", layout(0x81, 0x04), cat({{0x03, 0x00, 11, 0, 0, 0}, kIdd8}), -104, nullptr},
        {"idd past the end", layout(0x01), {0x04, 0x00, 5, 1, 2}, -102, nullptr},
        {"data blocks past the end", layout(0x02), {0x00, 0x02, 0x03, 1, 2, 3, 4, 5}, -102, nullptr},
        {"short date", layout(0x40), {20, 26, 5}, -102, nullptr},
        {"short antenna extension", layout(0x90, 0x08), {0x07, 1, 2, 3, 4, 5, 6, 7}, -102, nullptr},
        {"scanner id past the end", layout(0x80, 0x04), {0x07, 5, 'a'}, -102, nullptr},
        {"rssi entries past the end", layout(0x80, 0x10), {1, 1, 2, 3, 4, 5}, -102, nullptr},
    };
    // Two codes separate the failures above: -102 when the payload ends before a sector is
    // complete, -104 when the bytes are present but contradict each other, such as an EPC
    // identifier of length 1 that cannot hold its two-byte control word.
    PlBase pl;
    for (const BrmCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = dataSet(c.body);
        auto p = payloadOf(bytes);
        BrmItem item;
        EXPECT_EQ(c.result, pl.parseReadBufferItem(*p, item, c.layout));
        if (c.result == 0) {
            // A success must consume the data set to its last byte; a sector that read too little
            // would make the next set start in the wrong place.
            EXPECT_EQ(static_cast<long>(bytes.size()), cursorIndex(*p));
            c.check(item);
        }
        // Holds for failures as well: a parser that runs out of data must not leave the cursor
        // behind the end.
        EXPECT_LE(cursorIndex(*p), static_cast<long>(bytes.size()));
    }
}

TEST(BrmDataSet, LengthFieldIsCheckedNotFollowed) {
    PlBase pl;
    // Three lengths that cannot be true: half a length field, a length of 1 that is smaller than
    // the field itself, and a length of 5 where only four bytes exist.
    for (const Bytes& bad : {Bytes{0x00}, Bytes{0x00, 0x01, 0x07}, Bytes{0x00, 0x05, 0x07, 0x08}}) {
        auto p = payloadOf(bad);
        BrmItem item;
        EXPECT_EQ(-102, pl.parseReadBufferItem(*p, item, layout(0x10)));
    }
    // The first data set claims 6 bytes but its one sector is one byte: the
    // next set starts right behind that byte.
    auto p = payloadOf({0x00, 0x06, 0x07, 0x00, 0x03, 0x08, 0x00, 0x00});
    BrmItem first, second;
    ASSERT_EQ(0, pl.parseReadBufferItem(*p, first, layout(0x10)));
    // Two length bytes and one antenna byte were consumed. A parser that jumped by the claimed 6
    // would land on the final 00 00, take it as a length of 0 and fail on the second call.
    EXPECT_EQ(3, cursorIndex(*p));
    ASSERT_EQ(0, pl.parseReadBufferItem(*p, second, layout(0x10)));
    EXPECT_EQ(7, first.antennas.antenna);
    EXPECT_EQ(8, second.antennas.antenna);
}

TEST(BrmDataSet, ItemIsClearedFirst) {
    PlBase pl;
    BrmItem item;
    // Neither field belongs to layout 0x10, which writes the antenna alone. If the parser did not
    // reset the item first, a caller reusing one item would see values of an earlier transponder.
    item.direction.value = 5;
    item.idd = {1, 2};
    auto p = payloadOf(dataSet({0x07}));
    ASSERT_EQ(0, pl.parseReadBufferItem(*p, item, layout(0x10)));
    EXPECT_EQ(-1, item.direction.value);
    EXPECT_TRUE(item.idd.empty());
}

// Five data sets of one antenna byte each; the third is cut short when bad.
Bytes fiveSets(bool thirdBad) {
    // Command byte, status 0, layout 0x10 (antenna only) and the two-byte count 5. The antenna
    // numbers 0 to 4 let a test tell which sets survived.
    Bytes out{0x22, 0x00, 0x10, 0x00, 0x05};
    for (int i = 0; i < 5; ++i) {
        // The bad set claims 0xFFFF bytes, far more than are left, so its length check fails with
        // -102 before a sector is read.
        const Bytes set = (i == 2 && thirdBad) ? Bytes{0xFF, 0xFF, 0x01} : dataSet({static_cast<unsigned char>(i)});
        out.insert(out.end(), set.begin(), set.end());
    }
    return out;
}

// The result is the status byte of the request when all sets parse, here even 0x93, and a negative
// code otherwise. Sets are kept up to the first bad one: in the case of five, sets 0 and 1 stay
// queued although the event fails. Tag and diagnostic events behave differently and queue all or
// nothing.
TEST(BrmEvent, AcknowledgeOnlyWhenEverySetParsed) {
    PlBase pl;
    struct Case {
        const char* name;
        Bytes request;
        int result;
        size_t queued;
    } cases[] = {
        {"all parse, status kept", cat({{0x22, 0x93, 0x10, 0x00, 0x02}, dataSet({1}), dataSet({2})}), 0x93, 2},
        {"count 0", {0x22, 0x00, 0x01, 0x00, 0x00}, 0, 0},
        {"third of five fails", fiveSets(true), -102, 2},
        {"one byte", {0x22}, -102, 0},
        {"empty", {}, -102, 0},
        {"no layout byte", {0x22, 0x00}, -102, 0},
        {"layout byte 2 missing", {0x22, 0x00, 0x81}, -102, 0},
        {"count cut short", {0x22, 0x00, 0x81, 0x00, 0x00}, -102, 0},
    };
    // The last case has as many bytes as the count 0 case yet fails: bit 0x80 in 0x81 makes the
    // fourth byte a second layout byte, which leaves one byte for the two-byte count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlBase::BrmItemQueue queue;
        // Well above the two items a case can queue, so the limit does not disturb the counts.
        queue.setMaxItemCount(100);
        auto buf = requestOf(c.request);
        EXPECT_EQ(c.result, pl.eventBuffer_22(*buf, queue));
        const auto items = drain(queue);
        EXPECT_EQ(c.queued, items.size());
        // No acknowledge after a failure: it would have the reader clear
        // data sets that were never queued.
        EXPECT_EQ(c.result >= 0 ? Bytes{0x32} : Bytes{}, bytesOf(buf->response));
        if (!items.empty()) {
            // In the 0x93 case the first set carries antenna 1; the other case that queues
            // anything is built by fiveSets, whose numbering starts at 0.
            EXPECT_EQ(c.result == 0x93 ? 1 : 0, items[0]->antennas.antenna);  // oldest first
        }
    }
}

// The limit affects only what is stored. Parsing, result and acknowledge are the same whether the
// items find room or not.
TEST(BrmEvent, QueueMaximumRespected) {
    PlBase pl;
    PlBase::BrmItemQueue queue;
    queue.setMaxItemCount(0);
    auto buf = requestOf(fiveSets(false));
    EXPECT_EQ(0, pl.eventBuffer_22(*buf, queue));
    EXPECT_EQ(0u, queue.itemCount());
    EXPECT_EQ(Bytes{0x32}, bytesOf(buf->response));

    // Five sets pass through a queue for two, so the older ones 0, 1 and 2 are dropped and 3 and 4
    // remain.
    queue.setMaxItemCount(2);
    buf = requestOf(fiveSets(false));
    EXPECT_EQ(0, pl.eventBuffer_22(*buf, queue));
    const auto items = drain(queue);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(3, items[0]->antennas.antenna);  // the newest stay
    EXPECT_EQ(4, items[1]->antennas.antenna);
}

// ------------------------------------------------------------ tag events

struct TagCase {
    const char* name;
    Bytes record;
    int result;
    // As in BrmCase, called only for result 0.
    std::function<void(const TagEventItem&)> check;
};

// Unlike a buffered data set, which gets its layout from the message header, each tag event starts
// with its own four-byte layout word, high byte first. The word decides which sectors follow, so
// two records in one message can differ in shape.
TEST(TagEventRecord, SectorsByLayoutWord) {
    const std::vector<TagCase> cases = {
        {"date, time, iso 15693", cat({{0, 0, 0, 0x07, 20, 26, 5, 6, 0x0C, 0x22, 0x3A, 0x99, 0x03, 0xA1, 0xA2, 8}, kIdd8}),
         0,
         [](const TagEventItem& i) {
             // Layout 0x07 is date (0x01), time (0x02) and transponder (0x04), in that order. The
             // length byte 8 stands behind the two ISO 15693 bytes and counts the identifier
             // alone, whereas in a buffered data set the length comes first and counts such bytes
             // too.
             EXPECT_EQ(2026, i.dateTime.year);
             EXPECT_EQ(6, i.dateTime.day);
             EXPECT_EQ(12, i.dateTime.hour);
             EXPECT_EQ(15, i.dateTime.second);
             EXPECT_EQ(3, i.trType);
             EXPECT_EQ(0xA1, i.iso15693_Byte0);
             EXPECT_EQ(0xA2, i.iso15693_Dsfid);
             EXPECT_EQ(kIdd8, i.idd);
         }},
        {"crossed data blocks", {0, 0, 0, 0x50, 0x00, 0x10, 0x00, 0x02, 0x02, 0xAA, 0xBB, 0xCC, 0xDD,
                                 0x00, 0x20, 0x00, 0x01, 0x01, 0xEE},
         0,
         [](const TagEventItem& i) {
             // The order in the record is not the array order: the first block sector goes to
             // index 2, the second to index 0. The bit for index 1 is not set, so that one stays
             // empty. Each header is address, count and size in 2 + 2 + 1 bytes; the first asks
             // for 2 * 2 = 4 data bytes, the second for 1 * 1.
             EXPECT_EQ(0x10u, i.dataBlocks[2].blockAddress);
             EXPECT_EQ(2u, i.dataBlocks[2].blockCount);
             EXPECT_EQ((Bytes{0xAA, 0xBB, 0xCC, 0xDD}), i.dataBlocks[2].data);
             EXPECT_EQ(0x20u, i.dataBlocks[0].blockAddress);
             EXPECT_EQ(Bytes{0xEE}, i.dataBlocks[0].data);
             EXPECT_TRUE(i.dataBlocks[1].data.empty());
         }},
        {"antenna entry", {0, 0, 0x02, 0x00, 0x05, 0x40, 0x01, 0x00, 0x77, 0x77}, 0,
         [](const TagEventItem& i) {
             // Bit 0x0200 brings exactly one entry without a count byte. It takes 6 bytes, but the
             // last two (77 77) are consumed without being stored, so both auxiliary fields keep
             // -1.
             ASSERT_EQ(1u, i.rssiItems.size());
             EXPECT_EQ(5, i.rssiItems[0].antennaNo);
             EXPECT_EQ(0x40, i.rssiItems[0].rssi);
             EXPECT_EQ(0x100, i.rssiItems[0].phaseRaw);
             EXPECT_EQ(-1, i.rssiItems[0].auxByte);
             EXPECT_EQ(-1, i.rssiItems[0].auxWord);
         }},
        {"input, direction, event word; unnamed bits ignored", {0x80, 0, 0x78, 0x88, 0x01, 0x02, 0x03, 0x01, 0x02, 0x03, 0x04},
         0,
         [](const TagEventItem& i) {
             // The layout is 0x80007888. Bits 0x1000, 0x2000 and 0x4000 bring input (2 bytes),
             // direction (1) and event word (4), in that order. The other set bits have no sector;
             // they must take no data, or the 7 bytes would not end exactly at the record's end.
             EXPECT_EQ(1, i.input.input);
             EXPECT_EQ(2, i.input.inputExt);
             EXPECT_EQ(3, i.direction.value);
             EXPECT_EQ(0x01020304, i.eventWord);
         }},
        {"barcode", {0, 0, 0, 0x04, 0xC2, 0x00, 0x03, 'x', 'y', 'z'}, 0,
         [](const TagEventItem& i) { EXPECT_EQ((Bytes{'x', 'y', 'z'}), i.idd); }},
        {"epc", {0, 0, 0, 0x04, 0x84, 0x02, 0x04, 0x30, 0x00, 0xAB, 0xCD}, 0,
         [](const TagEventItem& i) {
             // Length 4 includes the two-byte control word 0x3000, which leaves AB CD as
             // identifier.
             EXPECT_EQ(0x3000, i.epcC1G2_Pc);
             EXPECT_EQ((Bytes{0xAB, 0xCD}), i.idd);
         }},
        // Failures.
        {"short layout word", {0, 0, 0}, -102, nullptr},
        {"no transponder type", {0, 0, 0, 0x04}, -102, nullptr},
        {"unsupported transponder type", {0, 0, 0, 0x04, 0x05, 0x00, 0x00}, -104, nullptr},
        {"short data-block header", {0, 0, 0, 0x10, 0, 0, 0, 1}, -102, nullptr},
        {"data blocks past the end", {0, 0, 0, 0x20, 0, 0, 0, 2, 2, 1, 2, 3}, -102, nullptr},
        {"short antenna entry", {0, 0, 0x02, 0x00, 1, 2, 3, 4, 5}, -102, nullptr},
        {"short input", {0, 0, 0x10, 0x00, 1}, -102, nullptr},
        {"no direction", {0, 0, 0x20, 0x00}, -102, nullptr},
        {"short event word", {0, 0, 0x40, 0x00, 1, 2, 3}, -102, nullptr},
        {"short time", {0, 0, 0, 0x02, 1, 2, 3}, -102, nullptr},
    };
    PlBase pl;
    // In the failure cases each sector is cut just short of its size, so every one tests the check
    // of its own sector; only the unknown transponder type 0x05 gives -104.
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = payloadOf(c.record);
        TagEventItem item;
        EXPECT_EQ(c.result, pl.parseTagEventItem(*p, item));
        if (c.result == 0) {
            EXPECT_EQ(static_cast<long>(c.record.size()), cursorIndex(*p));
            c.check(item);
        }
        EXPECT_LE(cursorIndex(*p), static_cast<long>(c.record.size()));
    }
}

TEST(TagEventRecord, UnsupportedTypeLogsItsCode) {
    PlBase pl;
    auto log = std::make_unique<payloadtest::RecordingLogger>(7);
    log->setLogConditions(payloadtest::kLogErrorOnly, '\n');
    pl.setLogger(log.get());
    // The record ends right behind the type. The result is -104 and not -102, so the type is
    // judged before anything behind it is read.
    auto p = payloadOf({0, 0, 0, 0x04, 0x05});
    TagEventItem item;
    EXPECT_EQ(-104, pl.parseTagEventItem(*p, item));
    const auto messages = log->messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find("Unsupported TrType=0x5")) << messages[0];
    // The logger is declared after pl and is therefore destroyed first. Taking it out here keeps
    // pl from holding a pointer to a destroyed object.
    pl.setLogger(nullptr);
}

// Header 00 07 00 02 04 asks for 2 * 4 = 8 bytes and three are present. The header fields are
// stored before that check, while the data is replaced only once it is complete, so after a
// failure address, count and size can be new and the data old.
TEST(TagEventRecord, DataBlockKeepsHeaderWhenDataIsShort) {
    PlBase pl;
    auto p = payloadOf({0x00, 0x07, 0x00, 0x02, 0x04, 1, 2, 3});
    TagEventItem::SectorDataBlocks sector;
    // A marker that shows whether the failed call touched the data.
    sector.data = {9};
    EXPECT_EQ(-102, pl.parseTagEventDb(*p, sector));
    EXPECT_EQ(7u, sector.blockAddress);
    EXPECT_EQ(2u, sector.blockCount);
    EXPECT_EQ(4u, sector.blockSize);
    EXPECT_EQ(Bytes{9}, sector.data);
}

// The shortest useful record: layout bit 0x2000 and one direction byte.
const Bytes kDirectionRecord = {0, 0, 0x20, 0x00, 0x01};

// The answer repeats the command byte and adds 0x00 for success or 0x0E for failure; the status of
// the request changes the result but not the answer. Records go into the queue only after the last
// one has parsed. In the case of three, the first is good, but the second asks for 9 * 9 = 81 data
// bytes, and nothing is queued.
TEST(TagEventNotification, AnswerAndQueue) {
    PlBase pl;
    struct Case {
        const char* name;
        Bytes request;
        int result;
        Bytes answer;
        size_t queued;
    } cases[] = {
        {"all parse, any status", cat({{0x2B, 0x05, 0x00, 0x02}, kDirectionRecord, kDirectionRecord}), 0x05, {0x2B, 0x00}, 2},
        {"count 0", {0x2B, 0x00, 0x00, 0x00}, 0, {0x2B, 0x00}, 0},
        {"second of three fails",
         cat({{0x2B, 0x00, 0x00, 0x03}, kDirectionRecord, {0, 0, 0, 0x10, 0, 0, 0, 9, 9}, kDirectionRecord}), -102,
         {0x2B, 0x0E}, 0},
        {"unsupported type", {0x2B, 0x00, 0x00, 0x01, 0, 0, 0, 0x04, 0x05}, -104, {0x2B, 0x0E}, 0},
        {"one byte", {0x2B}, -102, {0x2B, 0x0E}, 0},
        {"empty: no command byte to answer with", {}, -102, {}, 0},
        {"no count", {0x2B, 0x00, 0x00}, -102, {0x2B, 0x0E}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlBase::TagEventQueue queue;
        queue.setMaxItemCount(100);
        auto buf = requestOf(c.request);
        EXPECT_EQ(c.result, pl.eventTags_2B(*buf, queue));
        EXPECT_EQ(c.answer, bytesOf(buf->response));
        EXPECT_EQ(c.queued, queue.itemCount());
    }
}

TEST(TagEventNotification, QueueMaximumZeroKeepsNothing) {
    PlBase pl;
    PlBase::TagEventQueue queue;
    // With no room at all the event still succeeds and is answered with 0x00, so a full or closed
    // queue is not reported to the reader as an error.
    queue.setMaxItemCount(0);
    auto buf = requestOf(cat({{0x2B, 0x00, 0x00, 0x02}, kDirectionRecord, kDirectionRecord}));
    EXPECT_EQ(0, pl.eventTags_2B(*buf, queue));
    EXPECT_EQ(0u, queue.itemCount());
    EXPECT_EQ((Bytes{0x2B, 0x00}), bytesOf(buf->response));
}

// ------------------------------------------------------------ diagnostic events

TEST(DiagEventRecord, Sectors) {
    PlBase pl;
    {
        SCOPED_TRACE("error sector of two bytes");
        // Layout 0x04 is the error sector: a lead byte of 0, a byte count n, then n flag bytes and
        // n bytes saying which flags the reader supports. With n = 2 that is 01 00 and 03 00.
        auto p = payloadOf({0, 0, 0, 0x04, 0x00, 0x02, 0x01, 0x00, 0x03, 0x00});
        DiagEventItem item;
        ASSERT_EQ(0, pl.parseDiagEventItem(*p, item));
        // Both lists are filled up to four bytes with zeros, so a reader that sends fewer yields
        // the same width.
        EXPECT_EQ((Bytes{1, 0, 0, 0}), item.error.flags);
        EXPECT_EQ((Bytes{3, 0, 0, 0}), item.error.supported);
        // The flag value 0x01 against the support value 0x03 gives all three states: bit 0x01 is
        // on, bit 0x02 is supported but off, and a bit outside the support value counts as not
        // supported.
        EXPECT_TRUE(item.error.eeprom1().isOn());
        EXPECT_TRUE(item.error.eeprom2().isSupportedByReader());
        EXPECT_FALSE(item.error.eeprom2().isOn());
        EXPECT_TRUE(item.error.hardwareMismatch().isNotSupportedByReader());
        EXPECT_EQ(10, cursorIndex(*p));
    }
    {
        SCOPED_TRACE("date, time, warning of six bytes, antenna states replaced");
        // Layout 0x33 is date, time, warning (0x10) and antenna states (0x20). The warning has n =
        // 6, thus 6 + 6 bytes, and is kept in full: four bytes is a minimum, not a limit. Each
        // antenna state is a four-byte number field and one state byte, two entries being 10
        // bytes.
        auto p = payloadOf({0, 0, 0, 0x33, 20, 26, 5, 6, 0x0C, 0x22, 0x3A, 0x99, 0x00, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                            10, 11, 12, 0x00, 2, 0, 0, 0, 1, 5, 0, 0, 2, 1, 6});
        DiagEventItem item;
        // Three old entries against two in the record: a parser that appended would leave five,
        // one that only overwrote would leave three.
        item.antennaStates.resize(3);
        ASSERT_EQ(0, pl.parseDiagEventItem(*p, item));
        EXPECT_EQ(2026, item.dateTime.year);
        EXPECT_EQ(12, item.dateTime.hour);
        EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), item.warning.flags);
        EXPECT_EQ((Bytes{7, 8, 9, 10, 11, 12}), item.warning.supported);
        ASSERT_EQ(2u, item.antennaStates.size());
        EXPECT_EQ(1u, item.antennaStates[0].antennaNumbers);
        EXPECT_EQ(5u, item.antennaStates[0].state);
        EXPECT_EQ(0x0201u, item.antennaStates[1].antennaNumbers);
        EXPECT_EQ(6u, item.antennaStates[1].state);
    }
    const struct {
        const char* name;
        Bytes record;
        int result;
    } failures[] = {
        {"short layout word", {0, 0, 0}, -102},
        {"flag sector lead not zero", {0, 0, 0, 0x08, 0x01, 0x01, 0x00, 0x00}, -104},
        {"antenna sector lead not zero", {0, 0, 0, 0x20, 0x01, 0x00}, -104},
        {"flag bytes past the end", {0, 0, 0, 0x10, 0x00, 0x03, 1, 2, 3, 4, 5}, -102},
        {"antenna entries past the end", {0, 0, 0, 0x20, 0x00, 0x01, 0, 0, 0, 1}, -102},
        {"short date", {0, 0, 0, 0x01, 20, 26}, -102},
    };
    // A lead byte other than 0 gives -104 even when the count behind it is 0, as in the antenna
    // case. The two cases past the end are one byte short: 5 of the 2 * 3 flag bytes, and 4 of the
    // 5 bytes of an antenna entry.
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        auto p = payloadOf(c.record);
        DiagEventItem item;
        EXPECT_EQ(c.result, pl.parseDiagEventItem(*p, item));
        EXPECT_LE(cursorIndex(*p), static_cast<long>(c.record.size()));
    }
}

// Error sector with n = 1: one flag byte and one support byte, both 0x01, so the first EEPROM flag
// reads as on.
const Bytes kErrorRecord = {0, 0, 0, 0x04, 0x00, 0x01, 0x01, 0x01};

// Same contract as for tag events: command byte plus 0x00 or 0x0E, and no record queued unless all
// of them parse. An empty request gets no answer because there is no command byte to repeat.
TEST(DiagEventNotification, AnswerAndQueue) {
    PlBase pl;
    struct Case {
        const char* name;
        Bytes request;
        int result;
        Bytes answer;
        size_t queued;
    } cases[] = {
        {"count 0", {0x2D, 0x00, 0x00, 0x00}, 0, {0x2D, 0x00}, 0},
        {"two records", cat({{0x2D, 0x00, 0x00, 0x02}, kErrorRecord, kErrorRecord}), 0, {0x2D, 0x00}, 2},
        {"second lead byte 1", cat({{0x2D, 0x00, 0x00, 0x02}, kErrorRecord, {0, 0, 0, 0x04, 0x01, 0x00}}), -104,
         {0x2D, 0x0E}, 0},
        {"one byte", {0x2D}, -102, {0x2D, 0x0E}, 0},
        {"empty", {}, -102, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlBase::DiagEventQueue queue;
        queue.setMaxItemCount(100);
        auto buf = requestOf(c.request);
        EXPECT_EQ(c.result, pl.eventDiags_2D(*buf, queue));
        EXPECT_EQ(c.answer, bytesOf(buf->response));
        EXPECT_EQ(c.queued, queue.itemCount());
    }
}

TEST(DiagEventNotification, ReaderDiagnosticStatus) {
    PlBase pl;
    PlBase::DiagEventQueue queue;
    queue.setMaxItemCount(100);
    // Two bytes behind the status are required; the request without the second one fails below.
    auto buf = requestOf({0x6E, 0x00, 0x21, 0x01, 0x99});
    EXPECT_EQ(0, pl.eventReaderDiagAll_6E(*buf, queue, 94));
    EXPECT_EQ(0u, buf->response.m_length);  // no answer
    auto items = drain(queue);
    ASSERT_EQ(1u, items.size());
    const DiagEventItem::SectorWarning& w = items[0]->warning;
    // The value 0x3B does not occur in the request. The message carries states only, so the parser
    // itself supplies which flags count as supported.
    EXPECT_EQ(0x3B, w.supported[0]);
    EXPECT_TRUE(w.hfHardware().isOn());
    EXPECT_TRUE(w.hfImpedance().isOn());
    EXPECT_NE(0, w.flags[0] & 0x20);
    EXPECT_FALSE(w.hfNoise().isOn());
    // The error sector has its four bytes too, the same width a short sector is filled up to.
    EXPECT_EQ(4u, items[0]->error.flags.size());

    for (const Bytes& shortRequest : {Bytes{0x6E}, Bytes{0x6E, 0x00, 0x21}}) {
        buf = requestOf(shortRequest);
        EXPECT_EQ(-102, pl.eventReaderDiagAll_6E(*buf, queue, 94));
        EXPECT_EQ(0u, buf->response.m_length);
    }
    // The queue was drained after the good request, so 0 shows that neither short request left a
    // partly filled item.
    EXPECT_EQ(0u, queue.itemCount());
}

// ------------------------------------------------------------ input events

TEST(InputEventNotification, Records2C) {
    PlBase pl;
    PlBase::InputEventQueue queue;
    queue.setMaxItemCount(100);
    // The first record has layout 0x1003: date, time and the two input words. Bit 0x1000 means two
    // four-byte words here, whereas in a tag event it means two single bytes. The second record is
    // just a layout word of 0.
    auto buf = requestOf({0x2C, 0x00, 0x00, 0x02, 0x00, 0x00, 0x10, 0x03, 20, 26, 5, 6, 0x0C, 0x22, 0x3A, 0x99,
                          0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(0, pl.eventInput_2C(*buf, queue));
    EXPECT_EQ((Bytes{0x2C, 0x00}), bytesOf(buf->response));
    auto items = drain(queue);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(2026, items[0]->dateTime.year);
    EXPECT_EQ(34, items[0]->dateTime.minute);
    EXPECT_EQ(0x0Fu, items[0]->inputChange);
    EXPECT_EQ(0x03u, items[0]->inputState);
    // A record without sectors is valid and is queued with its fields unset, so consumers must
    // check for -1 before using the date.
    EXPECT_EQ(-1, items[1]->dateTime.year);

    const struct {
        const char* name;
        Bytes request;
        size_t queued;
    } failures[] = {
        {"input words of 7 bytes", {0x2C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"second record short", {0x2C, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},
        {"short date", {0x2C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 20}, 0},
        {"no count", {0x2C, 0x00, 0x00}, 0},
        {"one byte", {0x2C}, 0},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        buf = requestOf(c.request);
        // All failures end in -102 with the 0x0E answer. In the case with a short second record
        // the first one is good, yet it is not queued either.
        EXPECT_EQ(-102, pl.eventInput_2C(*buf, queue));
        EXPECT_EQ((Bytes{0x2C, 0x0E}), bytesOf(buf->response));
        EXPECT_EQ(c.queued, drain(queue).size());
    }
}

TEST(InputEventNotification, InputChange74) {
    PlBase pl;
    PlBase::InputEventQueue queue;
    queue.setMaxItemCount(100);
    // Written as 00 110 101, the byte 0x35 holds 6 in its middle three bits and 5 in its lowest
    // three, which are the values expected for change and state. This event has no time stamp, so
    // the date and time fields stay -1.
    auto buf = requestOf({0x74, 0x00, 0x35});
    EXPECT_EQ(0, pl.eventInput_74(*buf, queue));
    EXPECT_EQ(0u, buf->response.m_length);
    auto items = drain(queue);
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(0x06u, items[0]->inputChange);
    EXPECT_EQ(0x05u, items[0]->inputState);
    EXPECT_EQ(-1, items[0]->dateTime.hour);

    // The input byte is missing. As in the good case no answer is set, so the result code is the
    // only sign of the failure.
    buf = requestOf({0x74, 0x00});
    EXPECT_EQ(-102, pl.eventInput_74(*buf, queue));
    EXPECT_EQ(0u, buf->response.m_length);
    EXPECT_EQ(0u, queue.itemCount());

    queue.setMaxItemCount(0);
    buf = requestOf({0x74, 0x00, 0x35});
    EXPECT_EQ(0, pl.eventInput_74(*buf, queue));
    EXPECT_EQ(0u, queue.itemCount());
}

// ------------------------------------------------------------ read commands

using ReadCommands = payloadtest::PayloadCommand;

// The read parses the same data as eventBuffer_22 but follows another rule on failure: nothing is
// queued unless the whole answer parses. The queue is not drained between the steps, so its count
// of 2 after the first read exposes any later item that slips in.
TEST_F(ReadCommands, ReadBuffer22) {
    PlBase::BrmItemQueue queue;
    queue.setMaxItemCount(100);
    answer(0x22, cat({{0x22, 0x93, 0x10, 0x00, 0x02}, dataSet({1}), dataSet({2})}));
    EXPECT_EQ(0x93, run([&](PlBase& pl, PlBuf& b) { return pl.readBuffer_22(b, 5, queue); }));
    // The request is the command byte and the wanted number of sets as two bytes, high byte first.
    EXPECT_EQ((Bytes{0x22, 0x00, 0x05}), sent().back());
    EXPECT_EQ(2u, queue.itemCount());

    answer(0x22, {0x22, 0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(0, run([&](PlBase& pl, PlBuf& b) { return pl.readBuffer_22(b, 1, queue); }));
    // Layout 0x81 promises a second layout byte that does not come.
    answer(0x22, {0x22, 0x00, 0x81});
    EXPECT_EQ(-102, run([&](PlBase& pl, PlBuf& b) { return pl.readBuffer_22(b, 1, queue); }));
    EXPECT_EQ(2u, queue.itemCount());
    // Two sets of which the second is cut short: the reader keeps both for
    // the next read, so none of them is queued now.
    Bytes cut = cat({{0x22, 0x00, 0x10, 0x00, 0x02}, dataSet({3}), dataSet({4})});
    // Removes the antenna byte of the second set: its length field says 3 while two bytes remain.
    // The first set is still intact, and eventBuffer_22 would have kept it.
    cut.pop_back();
    answer(0x22, cut);
    EXPECT_EQ(-102, run([&](PlBase& pl, PlBuf& b) { return pl.readBuffer_22(b, 2, queue); }));
    EXPECT_EQ(2u, queue.itemCount());

    auto log = logWith(payloadtest::kLogErrorOnly);
    // An answer of two bytes carries only a status. It is returned as the result and logged once;
    // it is not taken for a payload that is too short. The logger is attached just before, so the
    // errors of the earlier steps do not count.
    answer(0x22, {0x22, 0x92});
    EXPECT_EQ(0x92, run([&](PlBase& pl, PlBuf& b) { return pl.readBuffer_22(b, 1, queue); }));
    const auto messages = log->messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find("RdrState=0x92")) << messages[0];

    // 0x10000 does not fit the two-byte count and would go out as 0. It is refused with -120
    // before anything is sent, which the unchanged number of sent requests proves.
    const size_t before = sent().size();
    EXPECT_EQ(-120, run([&](PlBase& pl, PlBuf& b) { return pl.readBuffer_22(b, 0x10000, queue); }));
    EXPECT_EQ(before, sent().size());
}

TEST_F(ReadCommands, ReadTagEvents2B) {
    PlBase::TagEventQueue queue;
    queue.setMaxItemCount(300);  // a read asks for no more than its queue takes
    answer(0x2B, {0x2B, 0x00, 0x00, 0x00});
    EXPECT_EQ(0, run([&](PlBase& pl, PlBuf& b) { return pl.readTagEvents_2B(b, 300, queue); }));
    // 300 is 0x012C. Here a zero byte stands between the command byte and the count, unlike in the
    // 0x22 request.
    EXPECT_EQ((Bytes{0x2B, 0x00, 0x01, 0x2C}), sent().back());
    EXPECT_EQ(0u, queue.itemCount());

    answer(0x2B, cat({{0x2B, 0x93, 0x00, 0x01}, kDirectionRecord}));
    // Status 0x93 still comes with data: the record is parsed and queued, and the status is passed
    // on as the result.
    EXPECT_EQ(0x93, run([&](PlBase& pl, PlBuf& b) { return pl.readTagEvents_2B(b, 1, queue); }));
    EXPECT_EQ(1u, queue.itemCount());

    // The second record is half a layout word, so the good first one is dropped as well and the
    // count stays at 1.
    answer(0x2B, cat({{0x2B, 0x00, 0x00, 0x02}, kDirectionRecord, {0, 0}}));
    EXPECT_EQ(-102, run([&](PlBase& pl, PlBuf& b) { return pl.readTagEvents_2B(b, 2, queue); }));
    EXPECT_EQ(1u, queue.itemCount()) << "the reader keeps them: none of a failed read is queued";

    answer(0x2B, {0x2B, 0x92});
    EXPECT_EQ(0x92, run([&](PlBase& pl, PlBuf& b) { return pl.readTagEvents_2B(b, 2, queue); }));
    const size_t before = sent().size();
    // The count is again above two bytes; the call has to fail before it reaches the reader.
    EXPECT_EQ(-120, run([&](PlBase& pl, PlBuf& b) { return pl.readTagEvents_2B(b, 0x10000, queue); }));
    EXPECT_EQ(before, sent().size());
}

TEST_F(ReadCommands, ReadDiagEvents2D) {
    PlBase::DiagEventQueue queue;
    queue.setMaxItemCount(100);
    // The reader may return fewer records than asked for: one arrives on a request for three, and
    // the count in the answer decides how many are parsed.
    answer(0x2D, cat({{0x2D, 0x00, 0x00, 0x01}, kErrorRecord}));
    EXPECT_EQ(0, run([&](PlBase& pl, PlBuf& b) { return pl.readDiagEvents_2D(b, 3, queue); }));
    EXPECT_EQ((Bytes{0x2D, 0x00, 0x00, 0x03}), sent().back());
    auto items = drain(queue);
    ASSERT_EQ(1u, items.size());
    EXPECT_TRUE(items[0]->error.eeprom1().isOn());

    // Layout 0x08 is a flag sector too, and its lead byte of 2 gives -104. After it, an answer
    // with status 0x84 alone gives that status, and neither leaves an item in the queue drained
    // above.
    answer(0x2D, {0x2D, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x02, 0x00});
    EXPECT_EQ(-104, run([&](PlBase& pl, PlBuf& b) { return pl.readDiagEvents_2D(b, 3, queue); }));
    answer(0x2D, {0x2D, 0x84});
    EXPECT_EQ(0x84, run([&](PlBase& pl, PlBuf& b) { return pl.readDiagEvents_2D(b, 3, queue); }));
    EXPECT_EQ(0u, queue.itemCount());
    const size_t before = sent().size();
    EXPECT_EQ(-120, run([&](PlBase& pl, PlBuf& b) { return pl.readDiagEvents_2D(b, 0x10000, queue); }));
    EXPECT_EQ(before, sent().size());
}

// The read counterpart of eventReaderDiagAll_6E: the call sends 6E FF and turns the answer into
// one diagnostic item in the queue.
TEST_F(ReadCommands, ReadReaderDiagAllQueueForm) {
    PlBase::DiagEventQueue queue;
    queue.setMaxItemCount(100);
    answer(0x6E, {0x6E, 0x00, 0x01, 0xFF, 0xFF});
    EXPECT_EQ(0, run([&](PlBase& pl, PlBuf& b) { return pl.readReaderDiagAll_6E(b, queue, 94u); }));
    EXPECT_EQ((Bytes{0x6E, 0xFF}), sent().back());
    auto items = drain(queue);
    ASSERT_EQ(1u, items.size());
    // For these bytes no flag counts as supported, although the last argument is the same 94 as in
    // the notification test that expects 0x3B. An item is queued all the same, so consumers have
    // to ask for support before they trust a flag that is off.
    EXPECT_EQ((Bytes{0, 0, 0, 0}), items[0]->warning.supported);
    EXPECT_EQ((Bytes{0, 0, 0, 0}), items[0]->error.supported);
    EXPECT_FALSE(items[0]->warning.hfHardware().isSupportedByReader());

    // A status without data is returned as it is, and no empty item is queued for it.
    answer(0x6E, {0x6E, 0x84});
    EXPECT_EQ(0x84, run([&](PlBase& pl, PlBuf& b) { return pl.readReaderDiagAll_6E(b, queue, 94u); }));
    EXPECT_EQ(0u, queue.itemCount());
}

}  // namespace
