// Builders of the reader-initiated request payloads (see simRequests.h).
#include "simRequests.h"

#include <algorithm>

namespace sim {
namespace requests {

namespace {

void put8(Bytes& out, uint8_t v) { out.push_back(v); }
// High byte first, so 0x1234 goes out as 12 34; the second cast keeps just the low eight bits.
void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// Big-endian by way of two put16 calls, upper half first: 0x01020304 becomes 01 02 03 04.
void put32(Bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}
// Byte by byte: GCC 12 warns falsely on an insert behind a short
// initialiser when optimising.
void append(Bytes& out, const Bytes& more) {
    out.reserve(out.size() + more.size());
    for (uint8_t b : more) out.push_back(b);
}

// Century, year within the century, month, day.
void putDate(Bytes& out, const Date& d) {
    // 2024 becomes 20 and 24, one plain binary byte each. The century fits its byte up to the year
    // 25599; beyond that the cast drops high bits.
    put8(out, static_cast<uint8_t>(d.year / 100));
    put8(out, static_cast<uint8_t>(d.year % 100));
    put8(out, d.month);
    put8(out, d.day);
}

void putTime(Bytes& out, const Time& t) {
    put8(out, t.hour);
    put8(out, t.minute);
    // The seconds have no byte of their own: 59.999 s is 59999, which still fits in 16 bits.
    put16(out, t.msOfMinute);
}

// A length byte and at most 255 characters.
void putText(Bytes& out, const std::string& text) {
    // The cut comes before the length byte is written, so length and characters agree: a text of
    // 300 characters goes out as 255 and its first 255 characters.
    const size_t n = std::min<size_t>(text.size(), 255);
    put8(out, static_cast<uint8_t>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<long>(n));
}

// [command][status][count (2)][records]; count defaults to the records given.
template <typename Record, typename Build>
Bytes recordList(uint8_t command, uint8_t status, const std::vector<Record>& records, std::optional<uint16_t> count,
                 Build build) {
    Bytes out{command, status};
    // A given count changes this field alone, and the loop below still lays down each record. An
    // explicit 0 is used as given, because the test is for presence, not value. The default wraps
    // above 65535 records.
    put16(out, count ? *count : static_cast<uint16_t>(records.size()));
    for (const Record& r : records) append(out, build(r));
    return out;
}

}  // namespace

// ------------------------------------------------------------ 0x22

Bytes epcIddPart(uint16_t pc, std::optional<uint16_t> xpcW1, const Bytes& epc) {
    Bytes out;
    put16(out, pc);
    // The PC word is not consulted: a caller that wants W1 to match PC bit 9 must set both. A W1
    // of 0 is still laid down, since presence decides.
    if (xpcW1) put16(out, *xpcW1);
    append(out, epc);
    return out;
}

Bytes iso15693IddPart(const Bytes& extension, const Bytes& idd8) {
    Bytes out = extension;
    append(out, idd8);
    return out;
}

Bytes brmDataSet(const BrmLayout& layout, const BrmDataSet& set) {
    // Returns before the length is computed, so neither set.length nor the layout has an effect on
    // raw bytes.
    if (set.raw) return *set.raw;
    const uint8_t b1 = layout.byte1;
    // Clearing b2 here switches off all the byte 2 tests below at once. With byte1 0x10 and byte2
    // 0x08, for example, the antenna byte is laid down without its extension, in step with
    // bufferedData, which then leaves byte2 out of the header.
    const uint8_t b2 = (b1 & 0x80) != 0 ? layout.byte2 : 0x00;
    Bytes body;
    if ((b1 & 0x01) != 0) {
        put8(body, set.trType);
        put8(body, set.iddType);
        // An announced length does not trim or pad iddPart, which follows in full. That is how a
        // set with a wrong IDD length is built.
        put8(body, set.iddLength ? *set.iddLength : static_cast<uint8_t>(set.iddPart.size()));
        append(body, set.iddPart);
    }
    if ((b1 & 0x02) != 0) {
        put16(body, set.blockCount);
        put8(body, set.blockSize);
        append(body, set.blockData);
    }
    // Time comes before date here, the reverse of the event records further down, so the sectors
    // follow neither bit order nor the order used there.
    if ((b1 & 0x20) != 0) putTime(body, set.time);
    if ((b1 & 0x40) != 0) putDate(body, set.date);
    if ((b1 & 0x10) != 0) {
        put8(body, set.antenna);
        // Nested on purpose: bit 0x08 extends the antenna sector by 8 bytes (2 + 1 + 1 + 4) and
        // adds nothing when byte1 lacks 0x10.
        if ((b2 & 0x08) != 0) {
            put16(body, set.extWord);
            put8(body, set.extByte1);
            put8(body, set.extByte2);
            put32(body, set.extSkipped);
        }
    }
    if ((b2 & 0x01) != 0) {
        put8(body, set.input);
        put8(body, set.inputExt);
    }
    if ((b2 & 0x02) != 0) body.insert(body.end(), set.mac.begin(), set.mac.end());
    // With bit 0x04 an ISO 15693 transponder carries its extension in the
    // IDD part; every other data set carries the scanner id.
    const bool iso15693Extension = (b1 & 0x01) != 0 && set.trType == 0x03;
    // trType counts only if the transponder sector is announced. A set with trType 0x03 but no
    // byte1 bit 0x01 therefore still gets its scanner id.
    if ((b2 & 0x04) != 0 && !iso15693Extension) {
        put8(body, set.scannerIdType);
        putText(body, set.scannerId);
    }
    // Direction precedes RSSI although its bit is the higher one; keep this order when adding
    // sectors.
    if ((b2 & 0x20) != 0) put8(body, set.direction);
    if ((b2 & 0x10) != 0) {
        put8(body, static_cast<uint8_t>(set.rssi.size()));
        for (const BrmRssi& e : set.rssi) {
            put8(body, e.antenna);
            put8(body, e.rssi);
            put16(body, e.phase);
            put16(body, e.extra);
        }
    }
    Bytes out;
    // The body is built first because its size must stand in front of it. The 2 added bytes are
    // the length field itself: with byte1 0x10 alone the body is one antenna byte, and the set
    // reads 00 03 followed by that byte.
    put16(out, set.length ? *set.length : static_cast<uint16_t>(body.size() + 2));
    append(out, body);
    return out;
}

Bytes bufferedData(const BrmLayout& layout, const std::vector<BrmDataSet>& sets, uint8_t status,
                   std::optional<uint16_t> count) {
    Bytes out{kBufferedData, status, layout.byte1};
    if ((layout.byte1 & 0x80) != 0) put8(out, layout.byte2);
    put16(out, count ? *count : static_cast<uint16_t>(sets.size()));
    // The sets get the same layout that the header announced, so the two agree unless a set is
    // raw.
    for (const BrmDataSet& s : sets) append(out, brmDataSet(layout, s));
    return out;
}

// ------------------------------------------------------------ 0x2A

Bytes identification(const Identification& id, uint8_t status) {
    // The flags below are derived from the fields that are present, so they cannot be forgotten. A
    // bit set through extraFlags alone is announced without any data behind it.
    uint32_t flags = id.extraFlags;
    if (id.date) flags |= 1u << 0;
    if (id.time) flags |= 1u << 1;
    if (id.block) flags |= 1u << 25;
    // The position in this array fixes both the flag bit and, in the last loop, the order of the
    // texts in the payload. Reordering it changes both.
    const std::optional<std::string>* texts[] = {&id.scannerId, &id.text2, &id.text3, &id.text4};
    // text3 has index 2 and so sets bit 29. A text that is present but empty also sets its bit,
    // and later contributes a single zero length byte.
    for (unsigned i = 0; i < 4; ++i)
        if (*texts[i]) flags |= 1u << (27 + i);

    Bytes out{kIdentification, status, id.lead[0], id.lead[1]};
    put32(out, flags);
    if (id.date) {
        putDate(out, *id.date);
        put8(out, id.dateFifth);
    }
    if (id.time) putTime(out, *id.time);
    if (id.block) {
        // The block has a fixed size of 34 bytes: 5 here, 8 in the four words, 3 more single
        // bytes, 4 for configId, 10 of filler and 4 for deviceId. A field added or dropped shifts
        // all that follows.
        out.insert(out.end(), {id.swMajor, id.swMinor, id.swDev, id.hwRevision, id.readerTypeLow});
        put16(out, id.trTypes);
        put16(out, id.rxBufferSize);
        put16(out, id.txBufferSize);
        put16(out, id.skipped11);
        out.insert(out.end(), {id.readerRevision, id.readerAssembly, id.extension});
        put32(out, id.configId);
        // The count-and-value form of insert: ten copies of skippedFiller, not the two values 10
        // and skippedFiller.
        out.insert(out.end(), 10, id.skippedFiller);
        put32(out, id.deviceId);
    }
    for (const auto* text : texts)
        if (*text) putText(out, **text);
    return out;
}

// ------------------------------------------------------------ 0x2B

Bytes trPart00(const Bytes& idd) {
    // Braces make the size the first byte of the content; parentheses would ask for that many
    // bytes instead.
    Bytes out{static_cast<uint8_t>(idd.size())};
    append(out, idd);
    return out;
}

Bytes trPart03(uint8_t byte0, uint8_t dsfid, const Bytes& idd) {
    Bytes out{byte0, dsfid};
    append(out, trPart00(idd));
    return out;
}

Bytes trPartEpc(uint8_t iddType, uint16_t pc, std::optional<uint16_t> xpcW1, const Bytes& epc) {
    // The IDD is built first so that its length covers PC and W1 too: a 12-byte EPC gives 14
    // without W1 and 16 with it.
    const Bytes idd = epcIddPart(pc, xpcW1, epc);
    Bytes out{iddType, static_cast<uint8_t>(idd.size())};
    append(out, idd);
    return out;
}

Bytes trPartBarcode(const Bytes& data) {
    Bytes out;
    // The length takes two bytes here, unlike the one-byte IDD lengths above, so data may be
    // longer than 255 bytes.
    put16(out, static_cast<uint16_t>(data.size()));
    append(out, data);
    return out;
}

namespace {
// Count and size are not checked against the data, so a sector can announce more or fewer bytes
// than it carries.
void putDataBlocks(Bytes& out, const TagDataBlocks& b) {
    put16(out, b.first);
    put16(out, b.count);
    put8(out, b.size);
    append(out, b.data);
}
}  // namespace

Bytes tagEventRecord(const TagEventRecord& r) {
    if (r.raw) return *r.raw;
    Bytes out;
    put32(out, r.layout);
    if ((r.layout & 0x0001) != 0) putDate(out, r.date);
    if ((r.layout & 0x0002) != 0) putTime(out, r.time);
    if ((r.layout & 0x0004) != 0) {
        put8(out, r.trType);
        // No length is added around trPart; it must come from the builder that fits trType, or the
        // sectors behind it are read from the wrong offset.
        append(out, r.trPart);
    }
    if ((r.layout & 0x0010) != 0) putDataBlocks(out, r.blocks10);
    if ((r.layout & 0x0020) != 0) putDataBlocks(out, r.blocks20);
    if ((r.layout & 0x0040) != 0) putDataBlocks(out, r.blocks40);
    if ((r.layout & 0x0200) != 0) {
        put8(out, r.antenna);
        put8(out, r.rssi);
        put16(out, r.phase);
        put16(out, r.antennaExtra);
    }
    if ((r.layout & 0x1000) != 0) {
        put8(out, r.input);
        put8(out, r.inputExt);
    }
    if ((r.layout & 0x2000) != 0) put8(out, r.direction);
    if ((r.layout & 0x4000) != 0) put32(out, r.value);
    return out;
}

Bytes tagEvents(const std::vector<TagEventRecord>& records, uint8_t status, std::optional<uint16_t> count) {
    // The record builder is passed as a function, so raw and regular records can be mixed in one
    // list.
    return recordList(kTagEvents, status, records, count, tagEventRecord);
}

// ------------------------------------------------------------ 0x2C

Bytes inputEventRecord(const InputEventRecord& r) {
    if (r.raw) return *r.raw;
    Bytes out;
    put32(out, r.layout);
    if ((r.layout & 0x01) != 0) putDate(out, r.date);
    if ((r.layout & 0x02) != 0) putTime(out, r.time);
    // One bit announces both words; they cannot be sent singly.
    if ((r.layout & 0x1000) != 0) {
        put32(out, r.word1);
        put32(out, r.word2);
    }
    return out;
}

Bytes inputEvents(const std::vector<InputEventRecord>& records, uint8_t status, std::optional<uint16_t> count) {
    return recordList(kInputEvents, status, records, count, inputEventRecord);
}

// ------------------------------------------------------------ 0x2D

namespace {
void putFlagSector(Bytes& out, const FlagSector& s) {
    put8(out, s.lead);
    // This one count serves both lists, and supported has none of its own. With two states and n
    // unset, the mask must also hold two bytes for the sector to be well formed.
    put8(out, s.n ? *s.n : static_cast<uint8_t>(s.states.size()));
    append(out, s.states);
    append(out, s.supported);
}
}  // namespace

Bytes diagEventRecord(const DiagEventRecord& r) {
    if (r.raw) return *r.raw;
    Bytes out;
    put32(out, r.layout);
    if ((r.layout & 0x01) != 0) putDate(out, r.date);
    if ((r.layout & 0x02) != 0) putTime(out, r.time);
    if ((r.layout & 0x04) != 0) putFlagSector(out, r.error);
    if ((r.layout & 0x08) != 0) putFlagSector(out, r.alert);
    if ((r.layout & 0x10) != 0) putFlagSector(out, r.warning);
    if ((r.layout & 0x20) != 0) {
        put8(out, r.antennaLead);
        // Each antenna takes 5 bytes, so three entries add 15 bytes behind the lead and count. The
        // count byte wraps above 255 entries.
        put8(out, static_cast<uint8_t>(r.antennas.size()));
        for (const AntennaState& a : r.antennas) {
            put32(out, a.antenna);
            put8(out, a.state);
        }
    }
    return out;
}

Bytes diagEvents(const std::vector<DiagEventRecord>& records, uint8_t status, std::optional<uint16_t> count) {
    return recordList(kDiagEvents, status, records, count, diagEventRecord);
}

// ------------------------------------------------------------ 0x6E, 0x74, unknown

Bytes diagnosticStatus(uint8_t b0, uint8_t b1, uint8_t status, const Bytes& trailing) {
    Bytes out{kDiagnosticStatus, status, b0, b1};
    append(out, trailing);
    return out;
}

Bytes inputChange(uint8_t input, uint8_t status) { return Bytes{kInputChange, status, input}; }

Bytes unknown(uint8_t command, uint8_t status) { return Bytes{command, status}; }

}  // namespace requests
}  // namespace sim
