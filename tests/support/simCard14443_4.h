// An ISO 14443-4 (T=CL) card behind the simulated reader, answering
//   B2 BE flags [CID] [NAD] [data]   one block of an APDU, a DESELECT or a ping
//   B2 2B mode [uid]                  the six transponder-information bytes
// (flags 0x80 first block, 0x40 more blocks follow, 0x08 ping, 0x04 NAD,
// 0x02 CID, 0x01 APDU data; without 0x01 and 0x08 a DESELECT).
//
// Every answer of the exchange is
//   B2 status kind word(16) [WTXM FWI] [data]   (B2 96 isoError for 0x96),
// kind 1 a waiting-time extension request, 2 data, 0xFF reader busy; every
// answer of the exchange has at least 4 bytes.
//
// Blocks are collected until one without 0x40; the whole APDU then goes to
// the card application, whose response APDU is answered as B2 00 02 00 00
// and the data, unless a scripted answer sequence is queued for it. A
// block with 0x40 is answered B2 00 02 00 00 unless a chained script is
// queued. The frames of a sequence after the first go out without a new
// request, each after the delay of the frame before it; so that they do,
// attachIso14443_4Card must have given the card's commands to the reader.
// A scripted sequence also answers 0xB2 0x2B (its first frame only).
#ifndef KELM_SIM_CARD14443_4_H
#define KELM_SIM_CARD14443_4_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "simTypes.h"

namespace sim {

class SimReader;
struct ReaderState;

// One answer frame's payload and the pause behind it before the next frame;
// a frame of a sequence of several frames may go out spoiled: with its low
// CRC byte inverted, or cut to its first cutTo bytes.
struct TclFrame {
    Bytes payload;
    int delayAfterMs = 0;
    bool badCrc = false;
    int cutTo = -1;
};

// Frames of the answer sequences.
namespace tcl {
inline Bytes frame(uint8_t status, uint8_t kind, const Bytes& data = {}) {
    Bytes out{0xB2, status, kind, 0x00, 0x00};
    for (uint8_t b : data) out.push_back(b);
    return out;
}
// A part of the response, more following (status 0x94, kind 2).
inline TclFrame part(const Bytes& data, int delayAfterMs = 0) { return {frame(0x94, 0x02, data), delayAfterMs}; }
// The final answer with the last data (status 0).
inline TclFrame last(const Bytes& data = {}) { return {frame(0x00, 0x02, data), 0}; }
// A waiting-time extension request; the next frame follows after delayAfterMs.
inline TclFrame wtx(uint8_t wtxm, uint8_t fwi, int delayAfterMs) {
    return {Bytes{0xB2, 0x94, 0x01, 0x00, 0x00, wtxm, fwi}, delayAfterMs};
}
// The reader is busy (status 0x94, kind 0xFF).
inline TclFrame busy(int delayAfterMs = 0) { return {frame(0x94, 0xFF), delayAfterMs}; }
// An ISO 14443 error of the card: status 0x96, its error byte and the
// byte the reader sends behind it.
inline TclFrame isoError(uint8_t code) { return {Bytes{0xB2, 0x96, code, 0x00}, 0}; }
// Any payload as it stands.
inline TclFrame raw(const Bytes& payload, int delayAfterMs = 0) { return {payload, delayAfterMs}; }
}  // namespace tcl

struct Iso14443_4Card {
    // The card application: the whole APDU in, the response APDU (its
    // status bytes included) out. Unset: the APDU comes back with 90 00.
    std::function<Bytes(const Bytes&)> application;
    // Answer sequences for the next last blocks, DESELECTs and pings; the
    // application's response goes unanswered while one is queued, but the
    // APDU still reaches it.
    std::deque<std::vector<TclFrame>> scripts;
    // The answer sequence of every APDU with exactly these bytes, ahead of
    // the queued ones (for hosts that send from several threads at once).
    std::map<Bytes, std::vector<TclFrame>> scriptsFor;
    // Answer sequences for the next blocks with 0x40.
    std::deque<std::vector<TclFrame>> chainedScripts;
    // Answer of 0xB2 0x2B: B2 00 and these bytes; unset, status 0x01.
    std::optional<Bytes> transponderInfo = Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // The frames of a sequence go out in one write, without pauses.
    bool writeTogether = false;

    // What arrived: every 0xB2 0xBE request behind its two command bytes, the
    // APDUs handed to the application, the DESELECTs and pings.
    std::vector<Bytes> blocks;
    std::vector<Bytes> apdus;
    unsigned deselects = 0;
    unsigned pings = 0;
    Bytes pending;  // the APDU collected so far from blocks with 0x40
};

// The answer sequence of an 0xB2 0xBE or 0xB2 0x2B request (a single frame
// when nothing is scripted); empty when the reader has no such card.
std::vector<TclFrame> iso14443_4Answers(ReaderState& state, const Bytes& request);

// Lets the card send every frame of a sequence: 0xB2 requests go through
// the reader's command families as before, and the frames of the card's
// sequences are written back to back on the command connection, the
// first as the answer to the request.
void attachIso14443_4Card(SimReader& reader);

// The ISO 14443 family's answer to any 0xB2 request (simCmdIso14443.cpp).
std::optional<Bytes> iso14443Command(ReaderState& state, const Request& request);

}  // namespace sim

#endif
