/*
 * Answers 0xB2 requests for a simulated T=CL card and sends answers of several frames. The handler
 * installed by attachIso14443_4Card collects the frames inside updateState and sends them
 * afterwards. iso14443_4Answers splits the card's two commands between transponderInfo and block,
 * which both end in next, where a queued script replaces the regular answer. The APDU under
 * collection lives in card.pending, so blocks of one APDU have to arrive in order.
 */
#include "simCard14443_4.h"

#include <chrono>
#include <thread>

#include "simCommands.h"
#include "simReader.h"
#include "simTransponders.h"
#include "testFrames.h"

namespace sim {

namespace {

constexpr uint8_t kIso14443 = 0xB2;
constexpr uint8_t kTcl = 0xBE;
constexpr uint8_t kTransponderInfo = 0x2B;
constexpr uint8_t kNoTransponder = 0x01;
constexpr uint8_t kDirectionAnswer = 0x02;

constexpr uint8_t kFirst = 0x80;
constexpr uint8_t kMore = 0x40;
constexpr uint8_t kPing = 0x08;
constexpr uint8_t kNad = 0x04;
constexpr uint8_t kCid = 0x02;
constexpr uint8_t kApdu = 0x01;

std::vector<TclFrame> single(const Bytes& payload) { return {TclFrame{payload, 0}}; }

// Each queued sequence serves one request: it is taken off the front, and once the queue is empty
// the regular answer returns.
std::vector<TclFrame> next(std::deque<std::vector<TclFrame>>& scripts, const Bytes& otherwise) {
    if (scripts.empty()) return single(otherwise);
    std::vector<TclFrame> out = std::move(scripts.front());
    scripts.pop_front();
    return out;
}

std::vector<TclFrame> transponderInfo(Iso14443_4Card& card, const Bytes& p) {
    if (p.size() < 3) return single({kIso14443, wire::kLengthError});
    const uint8_t mode = p[2];
    size_t expected = 3;
    // Bits 0x10 and 0x01 together announce a UID length byte in p[3]: length 7 makes 4 + 7 = 11
    // bytes. Bit 0x01 alone means a fixed 8-byte UID, 3 + 8 = 11.
    if ((mode & 0x11) == 0x11)
        expected = p.size() > 3 ? 4u + p[3] : 4u;
    else if (mode & 0x01)
        expected = 11;
    if (p.size() != expected) return single({kIso14443, wire::kLengthError});
    Bytes ok{kIso14443, wire::kOk};
    if (!card.transponderInfo) return next(card.scripts, {kIso14443, kNoTransponder});
    ok.insert(ok.end(), card.transponderInfo->begin(), card.transponderInfo->end());
    return next(card.scripts, ok);
}

// With a DESFire card in the field its native frames take the place of the
// application.
std::vector<TclFrame> block(Iso14443_4Card& card, DesfireCard* desfire, const Bytes& p) {
    if (p.size() < 3) return single({kIso14443, wire::kLengthError});
    const uint8_t flags = p[2];
    // Data start behind the optional CID and NAD bytes: flags 0x83 give 4, flags 0x87 give 5.
    size_t at = 3 + ((flags & kCid) ? 1u : 0u) + ((flags & kNad) ? 1u : 0u);
    if (p.size() < at) return single({kIso14443, wire::kLengthError});
    // Recorded before the flags are acted on, so pings and DESELECTs are listed too, but a block
    // too short for its flags is not.
    card.blocks.emplace_back(p.begin() + 2, p.end());
    const Bytes taken = tcl::frame(wire::kOk, 0x02);
    if (flags & kPing) {
        ++card.pings;
        return next(card.scripts, taken);
    }
    if (!(flags & kApdu)) {
        ++card.deselects;
        return next(card.scripts, taken);
    }
    // A first block drops what an unfinished chain left behind; otherwise those bytes would lead
    // the new APDU.
    if (flags & kFirst) card.pending.clear();
    card.pending.insert(card.pending.end(), p.begin() + static_cast<long>(at), p.end());
    if (flags & kMore) return next(card.chainedScripts, taken);
    const Bytes apdu = std::move(card.pending);
    card.pending.clear();
    card.apdus.push_back(apdu);
    Bytes response;
    if (desfire) {
        response = desfire->process(apdu);
    } else if (card.application) {
        response = card.application(apdu);
    } else {
        response = apdu;
        response.push_back(0x90);
        response.push_back(0x00);
    }
    // Looked up only after the APDU was recorded and processed, so a script changes the answer but
    // not the card's state. The entry stays in the map and card.scripts is not consumed.
    const auto keyed = card.scriptsFor.find(apdu);
    if (keyed != card.scriptsFor.end()) return keyed->second;
    return next(card.scripts, tcl::frame(wire::kOk, 0x02, response));
}

bool isCardCommand(const Bytes& p) { return p.size() >= 2 && (p[1] == kTcl || p[1] == kTransponderInfo); }

}  // namespace

std::vector<TclFrame> iso14443_4Answers(ReaderState& state, const Bytes& request) {
    TransponderField& f = state.field;
    if (f.empty || !f.iso14443_4) return single({kIso14443, kNoTransponder});
    if (request.size() >= 2 && request[1] == kTransponderInfo) return transponderInfo(*f.iso14443_4, request);
    return block(*f.iso14443_4, f.desfire ? &*f.desfire : nullptr, request);
}

void attachIso14443_4Card(SimReader& reader) {
    reader.onCommand(kIso14443, [&reader](const Request& r) -> std::optional<Bytes> {
        std::optional<Bytes> other;
        std::vector<TclFrame> frames;
        uint8_t bus = 0xFF;
        Mode mode = Mode::OnePort;
        bool together = false;
        const bool card = isCardCommand(r.payload);
        // What the sending needs is copied to locals here, so the writes and pauses below run
        // outside the state callback.
        reader.updateState([&](ReaderState& s) {
            bus = s.busAddress;
            mode = s.mode;
            // A status scripted for the command answers in place of the card,
            // as it does for a command family.
            const auto scripted = s.commandStatus.find(kIso14443);
            if (scripted != s.commandStatus.end()) {
                other = Bytes{kIso14443, scripted->second};
                return;
            }
            if (!card) {
                other = iso14443Command(s, r);
                return;
            }
            frames = iso14443_4Answers(s, r.payload);
            together = s.field.iso14443_4 && s.field.iso14443_4->writeTogether;
        });
        if (other) return other;
        // A lone frame without a pause goes back as a plain payload, so its badCrc and cutTo have
        // no effect.
        if (frames.size() == 1 && frames[0].delayAfterMs == 0) return frames[0].payload;
        const Side side = mode == Mode::OnePort ? Side::Latest : Side::Accepted;
        Bytes all;
        for (const TclFrame& f : frames) {
            Bytes bytes = testframes::frame(r.generation, kDirectionAnswer, f.payload, bus);
            // The CRC byte is inverted before the cut, while size() - 2 still points at it in the
            // complete frame.
            if (f.badCrc) bytes[bytes.size() - 2] ^= 0xFF;
            if (f.cutTo >= 0 && static_cast<size_t>(f.cutTo) < bytes.size()) bytes.resize(static_cast<size_t>(f.cutTo));
            if (together) {
                all.insert(all.end(), bytes.begin(), bytes.end());
                continue;
            }
            // A failed write ends the sequence, leaving out the remaining frames and their pauses.
            if (!reader.sendRaw(bytes, side)) break;
            if (f.delayAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.delayAfterMs));
        }
        if (together) reader.sendRaw(all, side);
        // The frames were already written above, so no payload is handed back.
        return std::nullopt;
    });
    // The DESFire SAM commands can then hold their answers (simDesfire.h).
    attachDesfireSam(reader);
}

}  // namespace sim
