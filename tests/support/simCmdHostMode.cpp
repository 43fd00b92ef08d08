// Host-mode commands, answered from and acting on ReaderState::field (see
// simTransponders.h):
//   B0 01 mode [n types] [antennas | response time]   inventory
//   B0 25 mode [driver] [len] uid                    select
//   B0 code addr-mode [uid] params                   ISO 15693 commands, below
//   BF mode rspBitLen(2) delay(2) [eof(2) | grids(2)] frame   transparent
//
// Inventory. Mode bit 0x80 asks for the next page of the previous inventory,
// 0x08 a list of TR types (only those are reported), 0x10 antenna mode with
// its antennas byte, otherwise 0x40 a response-time byte. Answer: status,
// count and the data sets (pageSize per answer, 0x94 while more remain):
//   03 dsfid uid(8)                      (antenna mode: lead 03 dsfid 08 uid(8) antennas)
//   04 flags uidSize uid(7 | 10)         (antenna mode: lead ... antennas)
//   84 iddType L pc(2) [xpc(2)] idd      (antenna mode: lead ... antennas)
// The lead byte of antenna mode is the number of data-set bytes after it;
// the antenna block is a count and 7 bytes per record. Nothing to report:
// status 0x01 alone. A continuation with nothing left answers 0x00 0x00.
//
// Select. Mode bit 0x01 must be set; 0x40 a tag-driver byte, 0x10 a UID
// length byte, 0x20 card information in the answer: format and data (format
// 0 for a transponder without any). The selected transponder leaves any
// other selected one; an unknown UID answers 0x01.
//
// ISO 15693 commands. The address-mode byte: 0x01 addressed (8 UID bytes
// follow, or with 0x10 a length byte and the UID), 0x02 selected, neither:
// the first transponder not quiet. A quiet transponder answers addressed
// commands only. Bit 0x20 puts an extra byte (0x03 for 0x23 and 0x24, 0x00
// for 0x22 and 0x2C) and a 16-bit block number in place of the one-byte
// one. No transponder for the address: 0x01.
//   23 first count            -> count size, then per block its security status and its
//                                bytes last byte first; the security status is the
//                                block's own with option 0x08, else 0x00
//   24 first count size data  write blocks, each taken last byte first
//   22 first count            lock blocks
//   2C first count            -> count status(count)
//   27 afi | 28 | 29 dsfid | 2A    write or lock AFI, DSFID
//   26 | 02                   reset to ready | stay quiet (addressed only)
//   2B                        -> dsfid uid(8) afi size-1 count-1 icRef;
//                                option 0x20: flags dsfid uid afi size-1 count-1(2) icRef [commands] [n csi]
//   39 | 35 auth csi [time] [rspLen(2)] len(2) message   challenge | authenticate
//   3A                        read buffer
// Authenticate and read buffer answer a 16-bit length and the transponder's
// bytes. Transponder errors answer 0x95 with the ISO error: 0x10 block not
// available, 0x11 already locked, 0x12 locked (writes and locks add the
// block address: one byte, two with extended block numbers).
// A request whose length does not fit its layout gets 0x81, an unknown
// sub-command or a wrong extra byte 0x86.
#include <iterator>

#include "simCommands.h"
#include "simTransponders.h"

namespace sim {

namespace {

using wire::kLengthError;
using wire::kOk;
using wire::kParameterRange;
using wire::kUnsupportedOption;

constexpr uint8_t kHostMode = 0xB0;
constexpr uint8_t kTransparent = 0xBF;
constexpr uint8_t kNoTransponder = 0x01;
constexpr uint8_t kMoreData = 0x94;
constexpr uint8_t kIsoError = 0x95;

constexpr uint8_t kIsoBlockNotAvailable = 0x10;
constexpr uint8_t kIsoAlreadyLocked = 0x11;
constexpr uint8_t kIsoLocked = 0x12;

Bytes answer(uint8_t status, const Bytes& data = {}) {
    Bytes out{kHostMode, status};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

void antennaBlock(Bytes& out, const std::vector<AntennaRecord>& records) {
    const std::vector<AntennaRecord> one{AntennaRecord{}};
    const auto& list = records.empty() ? one : records;
    out.push_back(static_cast<uint8_t>(list.size()));
    for (const auto& r : list) {
        out.push_back(r.number);
        out.push_back(r.extraInfo);
        out.push_back(r.rssi);
        wire::put16(out, r.phase);
        wire::put16(out, r.extraValue);
    }
}

// A data set: the TR type and the body, in antenna mode behind a lead byte
// and before the antenna block.
Bytes dataSet(bool antennaMode, uint8_t trType, const Bytes& body, const std::vector<AntennaRecord>& antennas) {
    Bytes rest{trType};
    append(rest, body);
    if (!antennaMode) return rest;
    antennaBlock(rest, antennas);
    Bytes out{static_cast<uint8_t>(rest.size())};
    append(out, rest);
    return out;
}

std::vector<Bytes> fieldDataSets(const TransponderField& f, bool antennaMode, const std::vector<uint8_t>* types) {
    auto wanted = [types](uint8_t t) {
        if (!types) return true;
        for (uint8_t x : *types)
            if (x == t) return true;
        return false;
    };
    std::vector<Bytes> out;
    if (wanted(0x03)) {
        for (const auto& t : f.iso15693) {
            if (t.quiet) continue;
            Bytes body{t.dsfid};
            if (antennaMode) body.push_back(static_cast<uint8_t>(t.uid.size()));
            append(body, t.uid);
            out.push_back(dataSet(antennaMode, 0x03, body, t.antennas));
        }
    }
    if (f.iso14443a && wanted(0x04)) {
        const auto& c = *f.iso14443a;
        Bytes body{c.flags, c.uidSize};
        append(body, c.uid);
        out.push_back(dataSet(antennaMode, 0x04, body, c.antennas));
    }
    if (f.epc && wanted(0x84)) {
        const auto& e = *f.epc;
        Bytes words;
        wire::put16(words, e.pc);
        if (e.pc & 0x0200) wire::put16(words, e.xpcW1);
        append(words, e.idd);
        Bytes body{e.iddType, static_cast<uint8_t>(words.size())};
        append(body, words);
        out.push_back(dataSet(antennaMode, 0x84, body, e.antennas));
    }
    return out;
}

std::optional<Bytes> inventory(TransponderField& f, const Bytes& p) {
    if (p.size() < 3) return answer(kLengthError);
    const uint8_t mode = p[2];
    size_t at = 3;
    std::vector<uint8_t> types;
    if (mode & 0x08) {
        if (p.size() < at + 1 || p.size() < at + 1 + p[at]) return answer(kLengthError);
        types.assign(p.begin() + static_cast<long>(at + 1), p.begin() + static_cast<long>(at + 1 + p[at]));
        at += 1 + types.size();
    }
    if (mode & 0x50) ++at;  // antennas or response time
    if (p.size() != at) return answer(kLengthError);
    ++f.inventories;
    if (f.empty) return answer(kNoTransponder);
    const bool antennaMode = (mode & 0x10) != 0;
    const bool more = (mode & 0x80) != 0;
    auto current = [&] { return fieldDataSets(f, antennaMode, (mode & 0x08) ? &types : nullptr); };
    if (!more) {
        f.pendingDataSets = current();
        if (f.pendingDataSets.empty()) return answer(kNoTransponder);
    } else if (f.pendingDataSets.empty() && f.endlessMoreData) {
        f.pendingDataSets = current();
    }
    const size_t page = f.pageSize == 0 ? 1 : f.pageSize;
    const size_t n = f.pendingDataSets.size() < page ? f.pendingDataSets.size() : page;
    Bytes data{static_cast<uint8_t>(n)};
    for (size_t i = 0; i < n; ++i) append(data, f.pendingDataSets[i]);
    f.pendingDataSets.erase(f.pendingDataSets.begin(), f.pendingDataSets.begin() + static_cast<long>(n));
    const bool moreLeft = !f.pendingDataSets.empty() || (f.endlessMoreData && n > 0);
    return answer(moreLeft ? kMoreData : kOk, data);
}

void deselectAll(TransponderField& f) {
    for (auto& t : f.iso15693) t.selected = false;
    if (f.iso14443a) f.iso14443a->selected = false;
    if (f.epc) f.epc->selected = false;
}

std::optional<Bytes> select(TransponderField& f, const Bytes& p) {
    if (p.size() < 3) return answer(kLengthError);
    const uint8_t mode = p[2];
    if (!(mode & 0x01)) return answer(kUnsupportedOption);
    size_t at = 3;
    std::optional<uint8_t> driver;
    if (mode & 0x40) {
        if (p.size() <= at) return answer(kLengthError);
        driver = p[at++];
    }
    size_t len = 8;
    if (mode & 0x10) {
        if (p.size() <= at) return answer(kLengthError);
        len = p[at++];
    }
    if (p.size() != at + len) return answer(kLengthError);
    const Bytes uid(p.begin() + static_cast<long>(at), p.end());
    if (f.empty) return answer(kNoTransponder);
    const bool cardInfo = (mode & 0x20) != 0;
    if (Iso15693Tag* t = f.find(uid)) {
        deselectAll(f);
        t->selected = true;
        t->quiet = false;
        return cardInfo ? answer(kOk, {0x00}) : answer(kOk);
    }
    if (f.iso14443a && f.iso14443a->idd() == uid) {
        deselectAll(f);
        auto& c = *f.iso14443a;
        c.selected = true;
        if (driver) c.lastTagDriver = driver;
        if (!cardInfo) return answer(kOk);
        Bytes data{c.cardInfoFormat};
        append(data, c.cardInfo);
        return answer(kOk, data);
    }
    if (f.epc && f.epc->idd == uid) {
        deselectAll(f);
        f.epc->selected = true;
        return cardInfo ? answer(kOk, {0x00}) : answer(kOk);
    }
    return answer(kNoTransponder);
}

// ---- ISO 15693 commands -------------------------------------------------------

// A transponder command after its address: the transponder it is for, the
// parameters and the address-mode byte. `status` is set instead when the
// request cannot be answered by a transponder.
struct Addressed {
    Iso15693Tag* tag = nullptr;
    uint8_t mode = 0;
    bool addressed = false;
    Bytes params;
    std::optional<uint8_t> status;
};

Addressed address(TransponderField& f, const Bytes& p) {
    Addressed a;
    if (p.size() < 3) {
        a.status = kLengthError;
        return a;
    }
    a.mode = p[2];
    size_t at = 3;
    if (a.mode & 0x01) {
        a.addressed = true;
        size_t len = 8;
        if (a.mode & 0x10) {
            if (p.size() <= at) {
                a.status = kLengthError;
                return a;
            }
            len = p[at++];
        }
        if (p.size() < at + len) {
            a.status = kLengthError;
            return a;
        }
        const Bytes uid(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + len));
        at += len;
        a.tag = f.find(uid);
    } else if (a.mode & 0x02) {
        for (auto& t : f.iso15693)
            if (t.selected) a.tag = &t;
    } else {
        for (auto& t : f.iso15693)
            if (!t.quiet) {
                a.tag = &t;
                break;
            }
    }
    a.params.assign(p.begin() + static_cast<long>(at), p.end());
    if (f.empty || !a.tag) a.status = kNoTransponder;
    return a;
}

// The first block number at the front of params: one byte, or with
// address-mode bit 0x20 the extra byte and 16 bits. Removes it from params.
std::optional<uint8_t> takeFirstBlock(Addressed& a, uint8_t extraByte, size_t& first) {
    Bytes& q = a.params;
    if (a.mode & 0x20) {
        if (q.size() < 3) return kLengthError;
        if (q[0] != extraByte) return kUnsupportedOption;
        first = wire::get16(q, 1);
        q.erase(q.begin(), q.begin() + 3);
    } else {
        if (q.empty()) return kLengthError;
        first = q[0];
        q.erase(q.begin());
    }
    return std::nullopt;
}

// ISO error data naming a block: its address in the width the request used.
Bytes blockError(const Addressed& a, uint8_t isoError, size_t block) {
    Bytes data{isoError};
    if (a.mode & 0x20)
        wire::put16(data, static_cast<uint16_t>(block));
    else
        data.push_back(static_cast<uint8_t>(block));
    return data;
}

Bytes readBlocks(Addressed& a) {
    size_t first = 0;
    if (auto s = takeFirstBlock(a, 0x03, first)) return answer(*s);
    if (a.params.size() != 1) return answer(kLengthError);
    const size_t count = a.params[0];
    Iso15693Tag& t = *a.tag;
    if (first + count > t.blocks.size()) return answer(kIsoError, {kIsoBlockNotAvailable});
    Bytes data{static_cast<uint8_t>(count), t.blockSize};
    for (size_t i = 0; i < count; ++i) {
        const TagBlock& b = t.blocks[first + i];
        data.push_back((a.mode & 0x08) && b.locked ? 0x01 : 0x00);
        data.insert(data.end(), b.data.rbegin(), b.data.rend());
    }
    return answer(kOk, data);
}

Bytes writeBlocks(Addressed& a) {
    size_t first = 0;
    if (auto s = takeFirstBlock(a, 0x03, first)) return answer(*s);
    const Bytes& q = a.params;
    if (q.size() < 2) return answer(kLengthError);
    const size_t count = q[0];
    const size_t size = q[1];
    if (q.size() != 2 + count * size) return answer(kLengthError);
    Iso15693Tag& t = *a.tag;
    if (size != t.blockSize) return answer(kParameterRange);
    for (size_t i = 0; i < count; ++i) {
        const size_t block = first + i;
        if (block >= t.blocks.size()) return answer(kIsoError, blockError(a, kIsoBlockNotAvailable, block));
        if (t.blocks[block].locked) return answer(kIsoError, blockError(a, kIsoLocked, block));
        const auto from = q.begin() + static_cast<long>(2 + i * size);
        t.blocks[block].data.assign(std::make_reverse_iterator(from + static_cast<long>(size)),
                                    std::make_reverse_iterator(from));
    }
    return answer(kOk);
}

Bytes lockBlocks(Addressed& a) {
    size_t first = 0;
    if (auto s = takeFirstBlock(a, 0x00, first)) return answer(*s);
    if (a.params.size() != 1) return answer(kLengthError);
    const size_t count = a.params[0];
    Iso15693Tag& t = *a.tag;
    for (size_t i = 0; i < count; ++i) {
        const size_t block = first + i;
        if (block >= t.blocks.size()) return answer(kIsoError, blockError(a, kIsoBlockNotAvailable, block));
        if (t.blocks[block].locked) return answer(kIsoError, blockError(a, kIsoAlreadyLocked, block));
        t.blocks[block].locked = true;
    }
    return answer(kOk);
}

Bytes securityStatus(Addressed& a) {
    size_t first = 0;
    if (auto s = takeFirstBlock(a, 0x00, first)) return answer(*s);
    if (a.params.size() != 1) return answer(kLengthError);
    const size_t count = a.params[0];
    const Iso15693Tag& t = *a.tag;
    if (first + count > t.blocks.size()) return answer(kIsoError, {kIsoBlockNotAvailable});
    Bytes data{static_cast<uint8_t>(count)};
    for (size_t i = 0; i < count; ++i) data.push_back(t.blocks[first + i].locked ? 0x01 : 0x00);
    return answer(kOk, data);
}

Bytes systemInformation(const Addressed& a) {
    if (!a.params.empty()) return answer(kLengthError);
    const Iso15693Tag& t = *a.tag;
    const uint8_t size = static_cast<uint8_t>((t.blockSize - 1) & 0x1F);
    const size_t blocks = t.blocks.empty() ? 0 : t.blocks.size() - 1;
    Bytes data;
    if (!(a.mode & 0x20)) {
        data.push_back(t.dsfid);
        append(data, t.uid);
        data.push_back(t.afi);
        data.push_back(size);
        data.push_back(static_cast<uint8_t>(blocks));
        data.push_back(t.icRef);
        return answer(kOk, data);
    }
    uint8_t flags = 0x0F;
    if (!t.commandList.empty()) flags |= 0x20;
    if (!t.csiList.empty()) flags |= 0x40;
    data.push_back(flags);
    data.push_back(t.dsfid);
    append(data, t.uid);
    data.push_back(t.afi);
    data.push_back(size);
    wire::put16(data, static_cast<uint16_t>(blocks));
    data.push_back(t.icRef);
    if (flags & 0x20) append(data, t.commandList);
    if (flags & 0x40) {
        data.push_back(static_cast<uint8_t>(t.csiList.size()));
        append(data, t.csiList);
    }
    return answer(kOk, data);
}

Bytes crypto(uint8_t code, Addressed& a) {
    const Bytes& q = a.params;
    CryptoRequest r;
    r.command = code;
    if (q.size() < 2) return answer(kLengthError);
    r.authMode = q[0];
    r.csi = q[1];
    size_t at = 2;
    if (r.authMode & 0x04) {
        if (q.size() <= at) return answer(kLengthError);
        r.cryptoTime = q[at++];
    }
    if (r.authMode & 0x08) {
        if (q.size() < at + 2) return answer(kLengthError);
        r.rspLen = wire::get16(q, at);
        at += 2;
    }
    if (q.size() < at + 2 || q.size() != at + 2 + wire::get16(q, at)) return answer(kLengthError);
    r.message.assign(q.begin() + static_cast<long>(at + 2), q.end());
    a.tag->cryptoRequests.push_back(r);
    if (code == 0x39) return answer(kOk);
    Bytes data;
    wire::put16(data, static_cast<uint16_t>(a.tag->authResponse.size()));
    append(data, a.tag->authResponse);
    return answer(kOk, data);
}

std::optional<Bytes> isoCommand(TransponderField& f, uint8_t code, const Bytes& p) {
    Addressed a = address(f, p);
    if (a.status) return answer(*a.status);
    Iso15693Tag& t = *a.tag;
    // A quiet transponder answers addressed commands only.
    if (t.quiet && !a.addressed) return answer(kNoTransponder);
    auto noParams = [&](auto act) -> Bytes {
        if (!a.params.empty()) return answer(kLengthError);
        return act();
    };
    auto oneParam = [&](auto act) -> Bytes {
        if (a.params.size() != 1) return answer(kLengthError);
        return act(a.params[0]);
    };
    switch (code) {
    case 0x23: return readBlocks(a);
    case 0x24: return writeBlocks(a);
    case 0x22: return lockBlocks(a);
    case 0x2C: return securityStatus(a);
    case 0x2B: return systemInformation(a);
    case 0x27:
        return oneParam([&](uint8_t v) {
            if (t.afiLocked) return answer(kIsoError, {kIsoLocked});
            t.afi = v;
            return answer(kOk);
        });
    case 0x28:
        return noParams([&] {
            if (t.afiLocked) return answer(kIsoError, {kIsoAlreadyLocked});
            t.afiLocked = true;
            return answer(kOk);
        });
    case 0x29:
        return oneParam([&](uint8_t v) {
            if (t.dsfidLocked) return answer(kIsoError, {kIsoLocked});
            t.dsfid = v;
            return answer(kOk);
        });
    case 0x2A:
        return noParams([&] {
            if (t.dsfidLocked) return answer(kIsoError, {kIsoAlreadyLocked});
            t.dsfidLocked = true;
            return answer(kOk);
        });
    case 0x26:
        return noParams([&] {
            t.quiet = false;
            t.selected = false;
            return answer(kOk);
        });
    case 0x02:
        return noParams([&] {
            // Stay quiet is an addressed command; a transponder ignores it otherwise.
            if (!a.addressed) return answer(kNoTransponder);
            t.quiet = true;
            t.selected = false;
            return answer(kOk);
        });
    case 0x39:
    case 0x35: return crypto(code, a);
    case 0x3A:
        return noParams([&] {
            Bytes data;
            wire::put16(data, static_cast<uint16_t>(t.bufferResponse.size()));
            append(data, t.bufferResponse);
            return answer(kOk, data);
        });
    default: return answer(kUnsupportedOption);
    }
}

bool isIsoCommand(uint8_t code) {
    switch (code) {
    case 0x02: case 0x22: case 0x23: case 0x24: case 0x26: case 0x27: case 0x28: case 0x29:
    case 0x2A: case 0x2B: case 0x2C: case 0x35: case 0x39: case 0x3A:
        return true;
    default:
        return false;
    }
}

std::optional<Bytes> hostMode(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() < 2) return answer(kLengthError);
    TransponderField& f = s.field;
    const uint8_t code = p[1];
    const auto scripted = f.scripted.find(code);
    if (scripted != f.scripted.end()) {
        Bytes out{kHostMode};
        append(out, scripted->second);
        return out;
    }
    if (code == 0x01) return inventory(f, p);
    if (code == 0x25) return select(f, p);
    if (isIsoCommand(code)) return isoCommand(f, code, p);
    return answer(kUnsupportedOption);
}

std::optional<Bytes> transparent(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() < 6) return wire::status(kTransparent, kLengthError);
    const uint8_t kind = p[1] & 0x0F;
    const size_t header = 6 + ((kind == 3 || kind == 4 || kind == 5) ? 2 : 0);
    if (p.size() < header) return wire::status(kTransparent, kLengthError);
    if (s.field.empty || !s.field.transparentAnswer) return wire::status(kTransparent, kNoTransponder);
    Bytes out{kTransparent};
    append(out, *s.field.transparentAnswer);
    return out;
}

}  // namespace

void addHostModeCommands(CommandTable& table) {
    table.add(kHostMode, hostMode);
    table.add(kTransparent, transparent);
}

}  // namespace sim
