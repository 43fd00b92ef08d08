// Data buffer, tag events and diagnostic events. Answers from ReaderState:
//   22 n(2)                  -> status layout count(2) data sets   brmLayout, brmDataSets
//   2B 00 n(2)               -> status count(2) records            tagEvents
//   2D 00 n(2)               -> status count(2) records            diagEvents
//   2D 01                    clear diagnostic events              diagEvents, diagEventClears
//   31                       -> three counters (16 bits each)      bufferCounters
//   32                       clear buffer                          brmDataSets, tagEvents, bufferClears
//   33                       initialise buffer                     brmDataSets, tagEvents, bufferInits
//   34 00 | 34 10            trigger a notification / stop event   triggers
//   34 01 84|C2 t(2)         start an RFID / barcode event         triggers
//   3A 00 flags(4) value(2)  tag-event layout                      tagEventLayout, tagEventValue
// A host answer [32] to a reader-sent 0x22 request acknowledges its data
// sets (brmAcknowledgements); no answer leaves them with the reader.
// A read sends the first n records (the buffer keeps them) with the status
// bufferReadStatus, or 0x92 with nothing when there are none. The records
// go out as the test encoded them: the reader does not look into them.
// A request whose length does not fit its layout gets 0x81; a mode or kind
// byte the layout does not know gets 0x86.
#include "simCommands.h"

namespace sim {

namespace {

using wire::kLengthError;
using wire::kOk;
using wire::kUnsupportedOption;
using wire::status;

constexpr uint8_t kNoValidData = 0x92;

// Answer to a read of up to n of records: status, the header, the count and
// the records.
Bytes readAnswer(uint8_t command, const ReaderState& s, const Bytes& header, const std::vector<Bytes>& records,
                 uint16_t n) {
    const size_t sent = records.size() < n ? records.size() : n;
    if (sent == 0) return status(command, kNoValidData);
    Bytes out = status(command, s.bufferReadStatus);
    out.insert(out.end(), header.begin(), header.end());
    wire::put16(out, static_cast<uint16_t>(sent));
    for (size_t i = 0; i < sent; ++i) out.insert(out.end(), records[i].begin(), records[i].end());
    return out;
}

}  // namespace

void takeBufferAnswer(ReaderState& s, const Request& answer) {
    if (answer.payload == Bytes{0x32}) ++s.brmAcknowledgements;
}

void addBufferCommands(CommandTable& table) {
    table.add(0x22, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        if (r.payload.size() != 3) return status(0x22, kLengthError);
        return readAnswer(0x22, s, s.brmLayout, s.brmDataSets, wire::get16(r.payload, 1));
    });
    table.add(0x2B, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (p.size() != 4) return status(0x2B, kLengthError);
        if (p[1] != 0x00) return status(0x2B, kUnsupportedOption);
        return readAnswer(0x2B, s, {}, s.tagEvents, wire::get16(p, 2));
    });
    table.add(0x2D, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (p.size() < 2) return status(0x2D, kLengthError);
        if (p[1] == 0x01) {
            if (p.size() != 2) return status(0x2D, kLengthError);
            s.diagEvents.clear();
            ++s.diagEventClears;
            return status(0x2D, kOk);
        }
        if (p[1] != 0x00) return status(0x2D, kUnsupportedOption);
        if (p.size() != 4) return status(0x2D, kLengthError);
        return readAnswer(0x2D, s, {}, s.diagEvents, wire::get16(p, 2));
    });
    table.add(0x31, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        if (r.payload.size() != 1) return status(0x31, kLengthError);
        Bytes out = status(0x31, kOk);
        for (uint16_t counter : s.bufferCounters) wire::put16(out, counter);
        return out;
    });
    table.add(0x32, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        if (r.payload.size() != 1) return status(0x32, kLengthError);
        s.brmDataSets.clear();
        s.tagEvents.clear();
        ++s.bufferClears;
        return status(0x32, kOk);
    });
    table.add(0x33, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        if (r.payload.size() != 1) return status(0x33, kLengthError);
        s.brmDataSets.clear();
        s.tagEvents.clear();
        ++s.bufferInits;
        return status(0x33, kOk);
    });
    table.add(0x34, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (p.size() < 2) return status(0x34, kLengthError);
        switch (p[1]) {
        case 0x00:
        case 0x10:
            if (p.size() != 2) return status(0x34, kLengthError);
            break;
        case 0x01:
            if (p.size() != 5) return status(0x34, kLengthError);
            if (p[2] != 0x84 && p[2] != 0xC2) return status(0x34, kUnsupportedOption);
            break;
        default:
            return status(0x34, kUnsupportedOption);
        }
        s.triggers.emplace_back(p.begin() + 1, p.end());
        return status(0x34, kOk);
    });
    table.add(0x3A, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (p.size() != 8) return status(0x3A, kLengthError);
        if (p[1] != 0x00) return status(0x3A, kUnsupportedOption);
        s.tagEventLayout = wire::get32(p, 2);
        s.tagEventValue = wire::get16(p, 6);
        return status(0x3A, kOk);
    });
}

}  // namespace sim
