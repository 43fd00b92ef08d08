// Smart-card slots (0xC0); see simSmartCard.h for the layout of the
// requests and answers and for the card behind each slot.
#include <algorithm>

#include "simCommands.h"

namespace sim {

namespace {

constexpr uint8_t kCommand = 0xC0;
constexpr uint8_t kMoreData = 0x94;
// Largest payload of one answer part while partSize is 0; a partSize other than 0 replaces it.
constexpr size_t kFramePart = 16000;

Bytes sw(uint8_t sw1, uint8_t sw2) { return Bytes{sw1, sw2}; }

Bytes withSw(Bytes data, uint8_t sw1, uint8_t sw2) {
    data.push_back(sw1);
    data.push_back(sw2);
    return data;
}

// A command APDU split as ISO/IEC 7816-4 encodes it.
struct Apdu {
    bool valid = false;
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    Bytes data;
    size_t ne = 0;  // 0: no response data expected
};

// The length of the whole command and the byte behind the header select the encoding. 00 A4 00 00
// 02 3F 00 has n = 7 and nc = 2, so it carries two data bytes and ne stays 0; with one more 00 at
// the end ne becomes 256. Lengths that fit no case leave valid false, which cardResponse answers
// with 67 00.
Apdu parse(const Bytes& b) {
    Apdu a;
    const size_t n = b.size();
    if (n < 4) return a;
    a.cla = b[0];
    a.ins = b[1];
    a.p1 = b[2];
    a.p2 = b[3];
    if (n == 4) {
        a.valid = true;
    } else if (n == 5) {
        a.ne = b[4] == 0 ? 256 : b[4];
        // A zero fifth byte with more behind it marks the extended form, whose length field is the
        // 16 bits at offset 5.
        a.valid = true;
    } else if (b[4] != 0) {
        const size_t nc = b[4];
        if (n == 5 + nc || n == 6 + nc) {
            a.data.assign(b.begin() + 5, b.begin() + 5 + static_cast<long>(nc));
            if (n == 6 + nc) a.ne = b.back() == 0 ? 256 : b.back();
            a.valid = true;
        }
    } else if (n == 6) {
        // One byte behind the zero marker is too short for a 16-bit length, so the command stays
        // invalid.
        return a;
    } else if (n == 7) {
        const size_t le = wire::get16(b, 5);
        a.ne = le == 0 ? 65536 : le;
        a.valid = true;
    } else {
        const size_t nc = wire::get16(b, 5);
        // An extended Lc of 0 is refused; the total must match exactly, with or without a two-byte
        // Le.
        if (nc != 0 && (n == 7 + nc || n == 9 + nc)) {
            a.data.assign(b.begin() + 7, b.begin() + 7 + static_cast<long>(nc));
            if (n == 9 + nc) {
                const size_t le = wire::get16(b, n - 2);
                a.ne = le == 0 ? 65536 : le;
            }
            a.valid = true;
        }
    }
    return a;
}

// The card: the response APDU (data and SW1 SW2) to a command APDU.
Bytes cardResponse(SmartCardSlot& slot, const Apdu& a) {
    if (!a.valid) return sw(0x67, 0x00);
    switch (a.ins) {
    case 0x20:  // VERIFY
        if (a.data.empty()) return sw(0x63, 0xC3);
        // No try counter is kept: a wrong PIN gets 63 C2 however often it is sent.
        return a.data == slot.pin ? sw(0x90, 0x00) : sw(0x63, 0xC2);
    case 0xB0: {  // READ BINARY
        const size_t offset = static_cast<size_t>((a.p1 & 0x7F) << 8 | a.p2);
        // An offset equal to the file size passes and yields no bytes, which also keeps the
        // subtraction below from wrapping.
        if (offset > slot.file.size()) return sw(0x6B, 0x00);
        const size_t take = std::min(a.ne, slot.file.size() - offset);
        Bytes out(slot.file.begin() + static_cast<long>(offset), slot.file.begin() + static_cast<long>(offset + take));
        // Fewer bytes than asked for end in 62 82: a file of 10 bytes read at offset 8 with ne = 4
        // gives 2 bytes and 62 82.
        return take < a.ne ? withSw(out, 0x62, 0x82) : withSw(out, 0x90, 0x00);
    }
    case 0xA4:  // SELECT
        return a.data == slot.selectable ? sw(0x90, 0x00) : sw(0x6A, 0x82);
    case 0xDA:  // PUT DATA
        slot.putData = a.data;
        return sw(0x90, 0x00);
    case 0x88: {  // INTERNAL AUTHENTICATE
        Bytes out;
        for (size_t i = 0; i < a.data.size() && i < a.ne; ++i) out.push_back(a.data[i] ^ 0x5A);
        return withSw(out, 0x90, 0x00);
    }
    case 0xC0: {  // GET RESPONSE (T=0)
        // pending holds the response data with its SW1 SW2 at the end, so fewer than two bytes
        // means nothing waits to be fetched.
        if (slot.pending.size() < 2) return sw(0x69, 0x85);
        const size_t data = slot.pending.size() - 2;
        const size_t take = std::min(a.ne, data);
        Bytes out(slot.pending.begin(), slot.pending.begin() + static_cast<long>(take));
        // Both status bytes are read before the erase, which shifts their position.
        const uint8_t sw1 = slot.pending[data], sw2 = slot.pending[data + 1];
        slot.pending.erase(slot.pending.begin(), slot.pending.begin() + static_cast<long>(take));
        const size_t left = slot.pending.size() - 2;
        if (left == 0) {
            slot.pending.clear();
            return withSw(out, sw1, sw2);
        }
        // The count of waiting bytes is capped at 256, which is sent as 00. With 300 data bytes
        // and ne = 256, the first answer ends in 61 2C (44 left); the next one brings the rest
        // with the stored status.
        return withSw(out, 0x61, static_cast<uint8_t>(std::min<size_t>(left, 256) & 0xFF));
    }
    default:
        return sw(0x6D, 0x00);
    }
}

// Logs the complete command before it is parsed, so malformed ones are logged too. T=0 commands
// come here when an ENVELOPE series ends; the others appear in tpdus alone.
Bytes process(SmartCardSlots& all, SmartCardSlot& slot, const Bytes& apdu) {
    all.apdus.push_back(apdu);
    return cardResponse(slot, parse(apdu));
}

// A T=0 command as the card receives it: the header with P3, and the data
// when P3 counts bytes that follow.
Bytes processT0(SmartCardSlots& all, SmartCardSlot& slot, const Bytes& tpdu) {
    all.tpdus.push_back(tpdu);
    if (tpdu.size() < 5) return sw(0x67, 0x00);
    const uint8_t p3 = tpdu[4];
    const bool outgoing = tpdu[1] == 0xB0 || tpdu[1] == 0xC0;  // case 2: P3 is Le
    if (tpdu.size() == 5 && outgoing) {
        // Parsing just the header gives a valid command without data; P3 is then set as ne by
        // hand.
        Apdu a = parse(Bytes(tpdu.begin(), tpdu.begin() + 4));
        a.ne = p3 == 0 ? 256 : p3;
        return cardResponse(slot, a);
    }
    if (tpdu.size() == 5 && p3 == 0) {
        if (tpdu[1] == 0xC2) {  // the empty ENVELOPE: the command is complete
            const Bytes apdu = slot.envelope;
            slot.envelope.clear();
            const Bytes r = process(all, slot, apdu);
            // A bare status goes back at once and leaves pending as it was; a response with data
            // is kept for GET RESPONSE.
            if (r.size() <= 2) return r;
            slot.pending = r;
            if (slot.envelopeAnswers9000) return sw(0x90, 0x00);
            return sw(0x61, static_cast<uint8_t>(std::min<size_t>(r.size() - 2, 256) & 0xFF));
        }
        // P3 is cut off, because parse would take a fifth byte of 0 as Le = 256.
        return cardResponse(slot, parse(Bytes(tpdu.begin(), tpdu.begin() + 4)));
    }
    if (p3 != 0 && tpdu.size() == 6u + p3 && tpdu[1] != 0xC2) {
        // Case 4S: the reader sends the command without Le and fetches the
        // response with GET RESPONSE itself (ISO/IEC 7816-3, 12.2.4).
        all.tpdus.back().pop_back();
        // The log lost the trailing Le above, but tpdu still has it, so the card answers with data
        // and status in one go.
        return cardResponse(slot, parse(tpdu));
    }
    if (tpdu.size() != 5u + p3) return sw(0x67, 0x00);
    if (tpdu[1] == 0xC2) {
        slot.envelope.insert(slot.envelope.end(), tpdu.begin() + 5, tpdu.end());
        return sw(0x90, 0x00);
    }
    // A case 3 command; a case 4 one answers 61 xx and keeps its data.
    Apdu a = parse(tpdu);
    if (a.ins == 0x88) {
        // The data is at most 255 bytes here, so ne = 256 keeps the whole result: 8 data bytes
        // answer 61 08 and leave 10 bytes in pending.
        a.ne = 256;
        const Bytes r = cardResponse(slot, a);
        slot.pending = r;
        return sw(0x61, static_cast<uint8_t>(std::min<size_t>(r.size() - 2, 256) & 0xFF));
    }
    return cardResponse(slot, a);
}

Bytes answer(const SmartCardPart& part) {
    Bytes out{kCommand, part.status, part.type};
    wire::put16(out, part.sequence);
    out.insert(out.end(), part.payload.begin(), part.payload.end());
    return out;
}

// The reader's answers carrying a response: data parts, 0x94 before the
// last.
std::vector<SmartCardPart> dataParts(const SmartCardSlots& all, const Bytes& response) {
    // partSize 0 sends up to 16000 bytes in one part: 40000 bytes become parts of 16000, 16000 and
    // 8000 with sequence 0, 1 and 2.
    size_t size = all.partSize;
    if (size == 0) size = response.size() > kFramePart ? kFramePart : std::max<size_t>(response.size(), 1);
    std::vector<SmartCardPart> parts;
    size_t at = 0;
    uint16_t sequence = 0;
    // The body runs once even for an empty response, so the result has at least one part, as serve
    // needs.
    do {
        const size_t take = std::min(size, response.size() - at);
        SmartCardPart p;
        p.sequence = sequence++;
        p.payload.assign(response.begin() + static_cast<long>(at), response.begin() + static_cast<long>(at + take));
        at += take;
        p.status = at < response.size() ? kMoreData : 0x00;
        parts.push_back(p);
    } while (at < response.size());
    return parts;
}

// Answers with the first part and queues the rest for moreData, replacing parts not yet fetched.
// parts must not be empty. Parts marked card get the whole response, or nothing while the command
// is still incomplete.
Bytes serve(SmartCardSlot& slot, std::vector<SmartCardPart> parts, const std::optional<Bytes>& response) {
    for (SmartCardPart& p : parts)
        if (p.card) p.payload = response.value_or(Bytes{});
    slot.queue.assign(parts.begin() + 1, parts.end());
    return answer(parts.front());
}

Bytes apduBlock(SmartCardSlots& all, SmartCardSlot& slot, const Bytes& block) {
    if (block.size() < 2) return wire::status(kCommand, wire::kLengthError);
    const uint8_t mode = block[1];
    const Bytes data(block.begin() + 2, block.end());
    std::optional<Bytes> response;
    if (slot.protocol == 1) {
        // Bit 0x80 marks a continued command and bit 0x40 one with more to come: 0x40, 0xC0, 0x80
        // send three blocks, 0x00 a single one.
        if ((mode & 0x80) == 0) slot.chain.clear();
        slot.chain.insert(slot.chain.end(), data.begin(), data.end());
        if ((mode & 0x40) == 0) {
            Bytes apdu = slot.chain;
            slot.chain.clear();
            // With bit 0x04 in the last block's mode, the first byte of the joined command is not
            // passed to the card.
            if ((mode & 0x04) != 0 && !apdu.empty()) apdu.erase(apdu.begin());
            response = process(all, slot, apdu);
        }
    } else {
        // Each T=0 block is run at once. A block without 0x80 drops the ENVELOPE data gathered so
        // far, so later blocks of a series must set it.
        if ((mode & 0x80) == 0) slot.envelope.clear();
        response = processT0(all, slot, data);
    }
    std::vector<SmartCardPart> parts;
    // Scripts replace the answer, not the processing: the card has already acted. One script is
    // used up per block, and an empty one lets the normal answer through.
    if (!all.scripts.empty()) {
        parts = all.scripts.front();
        all.scripts.pop_front();
    } else if (all.everyBlock) {
        parts = *all.everyBlock;
    }
    if (parts.empty()) {
        if (!response) return answer(SmartCardPart{});  // an empty data answer to a non-final block
        parts = dataParts(all, *response);
    }
    return serve(slot, parts, response);
}

Bytes moreData(SmartCardSlots& all, SmartCardSlot& slot) {
    // Queued parts go first; the endless part is repeated once the queue is empty, its sequence
    // moving by endlessStep after each answer.
    if (!slot.queue.empty()) {
        const SmartCardPart p = slot.queue.front();
        slot.queue.pop_front();
        return answer(p);
    }
    if (all.endless) {
        const Bytes out = answer(*all.endless);
        all.endless->sequence = static_cast<uint16_t>(all.endless->sequence + all.endlessStep);
        return out;
    }
    return wire::status(kCommand, wire::kNotAvailable);
}

}  // namespace

void addSmartCardCommands(CommandTable& table) {
    table.add(kCommand, [](ReaderState& state, const Request& request) -> std::optional<Bytes> {
        SmartCardSlots& all = state.smartCard;
        const Bytes& p = request.payload;
        if (p.size() < 4) return wire::status(kCommand, wire::kLengthError);
        // Recorded before the slot is checked, so requests to a slot that does not exist count as
        // well.
        all.timeoutBytes.push_back(p[2]);
        if (all.hostTimeout) all.hostTimeouts.push_back(all.hostTimeout());
        if (p[1] == 0 || p[1] > all.slots.size()) return wire::status(kCommand, wire::kNotAvailable);
        // Slots are numbered from 1, so slot 1 is index 0.
        SmartCardSlot& slot = all.slots[p[1] - 1u];
        if (slot.status) return wire::status(kCommand, *slot.status);
        if (slot.slotByte == 0) return wire::status(kCommand, wire::kNotAvailable);
        const Bytes rest(p.begin() + 3, p.end());
        switch (rest[0]) {
        case 0x01: {
            const Bytes params(rest.begin() + 1, rest.end());
            all.activations.push_back(params);
            if (params.empty()) return wire::status(kCommand, wire::kLengthError);
            if (params.size() == 1 && params[0] == 0x00) {
                // Protocol -1 makes 0xBF blocks fail until the next activation; queued parts stay
                // and can still be fetched.
                slot.protocol = -1;
                return wire::status(kCommand, wire::kOk);
            }
            // The low three bits choose the protocol: 1 or 5 gives T=0, 3 or 7 gives T=1, and
            // other values take the slot's firstProtocol.
            switch (params[0] & 0x07) {
            case 1: case 5: slot.protocol = 0; break;
            case 3: case 7: slot.protocol = 1; break;
            default: slot.protocol = slot.firstProtocol; break;
            }
            // Half-sent commands and unread answers from before must not run into the new session.
            slot.chain.clear();
            slot.envelope.clear();
            slot.pending.clear();
            slot.queue.clear();
            Bytes out{kCommand, wire::kOk};
            out.insert(out.end(), slot.atr.begin(), slot.atr.end());
            return out;
        }
        case 0xBF:
            if (slot.protocol < 0) return wire::status(kCommand, wire::kNotAvailable);
            return apduBlock(all, slot, rest);
        case 0x22:
        case 0x23:
            return moreData(all, slot);
        default:
            return wire::status(kCommand, wire::kUnsupportedOption);
        }
    });
}

}  // namespace sim
