// Host-mode commands, answered from and acting on ReaderState::field (see
// simTransponders.h):
//   B0 01 mode [n types] [antennas | response time]   inventory
//   B0 25 mode [driver] [len] uid                    select
//   B0 C0 mode [uid]                                 ISO 14443-3 halt
//   B0 code addr-mode [uid] params                   ISO 15693 commands, below
//   BF mode rspBitLen(2) delay(2) [eof(2) | grids(2)] frame   transparent
//
// Inventory. Mode bit 0x80 asks for the next page of the previous inventory,
// 0x08 a list of TR types (only those are reported), 0x10 antenna mode with
// its antennas byte, otherwise 0x40 a response-time byte. Answer: status,
// count and the data sets (pageSize per answer, 0x94 while more remain):
//   03 dsfid uid(8)                      (antenna mode: lead 03 dsfid 08 uid(8) antennas)
//   04 flags uidSize uid(7 | 10)         (antenna mode: lead ... antennas)
//   05 protocolInfo idd(8)               (antenna mode: lead ... antennas)
//   11 product fab app embedder idd(8)   (antenna mode: lead ... antennas)
//   10 idd(8) verlog [config] [n atr]    (antenna mode: lead ... antennas)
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
// Block read and write (0x23, 0x24) reach every transponder of the field:
// addressed by an ISO 15693 UID, the card's IDD or the EPC transponder's
// EpcTag::addressUid(); selected, the selected one; neither, the first ISO
// 15693 transponder not quiet, else the card, else the EPC transponder. On
// the card and the EPC transponder they work on the generic BlockMemory
// (on a MIFARE Classic card its 16-byte blocks, in the authenticated sector
// only: 0x08 otherwise),
// and on the EPC transponder address-mode bit 0x20 selects the bank form
// (bank byte, password, 16-bit word address; see bankRead and bankWrite). A
// read answers TransponderField::blocksPerAnswer block records at a time,
// status 0x94 while more remain; a repeat of the request with address-mode
// bit 0x80 fetches the next part. A request longer than the receive buffer
// (ReaderState::rxBufferSize less 8) gets 0x81.
//
// ISO 15693 commands. The address-mode byte: 0x01 addressed (8 UID bytes
// follow, or with 0x10 a length byte and the UID), 0x02 selected, neither:
// the first transponder not quiet. A quiet transponder answers addressed
// commands only. Bit 0x20 puts an extra byte (0x03 for 0x23 and 0x24, 0x00
// for 0x22 and 0x2C) and a 16-bit block number in place of the one-byte
// one. No transponder for the address: 0x01; so also for an ICODE chip
// that is silent or in privacy mode (see IcodeChip), whose AFI, once
// password protected, is written and locked only after the EAS/AFI
// password was presented (0x95 0x0F otherwise).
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
#include "simCustom15693.h"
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
constexpr uint8_t kIsoUnknown = 0x0F;

// Built byte by byte: GCC 12 warns falsely on an insert behind a two-byte
// initialiser when optimising.
Bytes answer(uint8_t status, const Bytes& data = {}) {
    Bytes out;
    out.reserve(2 + data.size());
    out.push_back(kHostMode);
    out.push_back(status);
    for (uint8_t b : data) out.push_back(b);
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
            if (t.quiet || !t.answersIso()) continue;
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
    if (f.iso14443b && wanted(0x05)) {
        const auto& c = *f.iso14443b;
        Bytes body{c.protocolInfo};
        append(body, c.idd);
        out.push_back(dataSet(antennaMode, 0x05, body, c.antennas));
    }
    if (f.askCtx && wanted(0x11)) {
        const auto& c = *f.askCtx;
        Bytes body{c.productCode, c.fabCode, c.appCode, c.embedderCode};
        append(body, c.idd);
        out.push_back(dataSet(antennaMode, 0x11, body, c.antennas));
    }
    if (f.innovatron && wanted(0x10)) {
        const auto& c = *f.innovatron;
        Bytes body = c.idd;
        body.push_back(c.verlog);
        if (c.verlog & 0x80) {
            body.push_back(c.config);
            if (c.config & 0x40) {
                body.push_back(static_cast<uint8_t>(c.atr.size()));
                append(body, c.atr);
            }
        }
        out.push_back(dataSet(antennaMode, 0x10, body, c.antennas));
    }
    if (f.epc && !f.epc->killed && wanted(0x84)) {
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
    if (f.innovatron) f.innovatron->selected = false;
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
    if (f.innovatron && f.innovatron->idd == uid) {
        deselectAll(f);
        f.innovatron->selected = true;
        if (!cardInfo) return answer(kOk);
        Bytes data{0x04};
        append(data, f.innovatron->cardInfo);
        return answer(kOk, data);
    }
    if (f.epc && !f.epc->killed && (f.epc->idd == uid || f.epc->addressUid() == uid)) {
        deselectAll(f);
        f.epc->selected = true;
        return cardInfo ? answer(kOk, {0x00}) : answer(kOk);
    }
    return answer(kNoTransponder);
}

// ---- ISO 14443-3 halt ---------------------------------------------------------

// B0 C0 mode [uid]: the HLTA of ISO/IEC 14443-3 to the A card (or the
// HLTB to the B card): addressed by its IDD, selected, or, neither, the
// first card of the field. No card for the address: 0x01.
std::optional<Bytes> halt(TransponderField& f, const Bytes& p) {
    if (p.size() < 3) return answer(kLengthError);
    const uint8_t mode = p[2];
    size_t at = 3;
    std::optional<Bytes> uid;
    if (mode & 0x01) {
        size_t len = 8;
        if (mode & 0x10) {
            if (p.size() <= at) return answer(kLengthError);
            len = p[at++];
        }
        if (p.size() < at + len) return answer(kLengthError);
        uid = Bytes(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + len));
        at += len;
    }
    if (p.size() != at) return answer(kLengthError);
    if (f.empty) return answer(kNoTransponder);
    Iso14443ACard* a = f.iso14443a ? &*f.iso14443a : nullptr;
    Iso14443BCard* b = f.iso14443b ? &*f.iso14443b : nullptr;
    if (uid) {
        if (a && a->idd() != *uid) a = nullptr;
        if (b && b->idd != *uid) b = nullptr;
    } else if (mode & 0x02) {
        if (a && !a->selected) a = nullptr;
        b = nullptr;
    }
    if (a) {
        a->halted = true;
        a->classic.endSession();
        a->selected = false;
        ++a->halts;
        return answer(kOk);
    }
    if (b) {
        b->halted = true;
        return answer(kOk);
    }
    return answer(kNoTransponder);
}

// ---- ISO 15693 commands -------------------------------------------------------

// A transponder command after its address: the transponder it is for, the
// parameters and the address-mode byte. `status` is set instead when the
// request cannot be answered by a transponder.
struct Addressed {
    Iso15693Tag* tag = nullptr;
    // Only for the generic block commands, which reach every transponder:
    // the card or the EPC transponder when no ISO 15693 transponder is meant.
    Iso14443ACard* card = nullptr;
    EpcTag* epc = nullptr;
    uint8_t mode = 0;
    bool addressed = false;
    Bytes params;
    std::optional<uint8_t> status;
};

Addressed address(TransponderField& f, const Bytes& p, bool anyType = false) {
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
        if (!a.tag && anyType) {
            if (f.iso14443a && f.iso14443a->idd() == uid) a.card = &*f.iso14443a;
            else if (f.liveEpc() && f.epc->addressUid() == uid) a.epc = &*f.epc;
        }
    } else if (a.mode & 0x02) {
        for (auto& t : f.iso15693)
            if (t.selected) a.tag = &t;
        if (!a.tag && anyType) {
            if (f.iso14443a && f.iso14443a->selected) a.card = &*f.iso14443a;
            else if (f.liveEpc() && f.epc->selected) a.epc = &*f.epc;
        }
    } else {
        for (auto& t : f.iso15693)
            if (!t.quiet && t.answersIso()) {
                a.tag = &t;
                break;
            }
        if (!a.tag && anyType) {
            if (f.iso14443a) a.card = &*f.iso14443a;
            else a.epc = f.liveEpc();
        }
    }
    a.params.assign(p.begin() + static_cast<long>(at), p.end());
    if (a.tag && !a.tag->answersIso()) a.tag = nullptr;
    if (f.empty || (!a.tag && !a.card && !a.epc)) a.status = kNoTransponder;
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

// The answer of a block read whose block records are `records` (each one
// status byte and `size` bytes), in parts of TransponderField::blocksPerAnswer
// records: 0x94 while more remain. A request with address-mode bit 0x80
// continues the read whose request it repeats; without such a read it gets
// kUnsupportedOption.
Bytes pagedRead(TransponderField& f, const Bytes& p, uint8_t size, const std::vector<Bytes>& records) {
    Bytes key = p;
    key[2] = static_cast<uint8_t>(key[2] & ~0x80);
    size_t from = 0;
    if (p[2] & 0x80) {
        if (!f.pendingRead || f.pendingRead->first != key) return answer(kUnsupportedOption);
        from = f.pendingRead->second;
    }
    f.pendingRead.reset();
    const size_t left = records.size() > from ? records.size() - from : 0;
    size_t n = f.blocksPerAnswer == 0 ? 255 : f.blocksPerAnswer;
    if (n > left) n = left;
    Bytes data{static_cast<uint8_t>(n), size};
    for (size_t i = 0; i < n; ++i) append(data, records[from + i]);
    if (from + n < records.size()) {
        f.pendingRead = std::make_pair(key, from + n);
        return answer(kMoreData, data);
    }
    return answer(kOk, data);
}

Bytes readBlocks(TransponderField& f, const Bytes& p, Addressed& a) {
    size_t first = 0;
    if (auto s = takeFirstBlock(a, 0x03, first)) return answer(*s);
    if (a.params.size() != 1) return answer(kLengthError);
    const size_t count = a.params[0];
    Iso15693Tag& t = *a.tag;
    if (first + count > t.blocks.size()) return answer(kIsoError, {kIsoBlockNotAvailable});
    std::vector<Bytes> records;
    for (size_t i = 0; i < count; ++i) {
        const TagBlock& b = t.blocks[first + i];
        Bytes r{static_cast<uint8_t>((a.mode & 0x08) && b.locked ? 0x01 : 0x00)};
        r.insert(r.end(), b.data.rbegin(), b.data.rend());
        records.push_back(r);
    }
    return pagedRead(f, p, t.blockSize, records);
}

// ---- generic blocks of the card and the EPC transponder -----------------------
//   23 first count               -> count size, per block 0x00 and its bytes last byte first
//   24 first count size data     each block taken last byte first
// A block past the end answers 0x95 0x10 and, for writes, its number; a
// locked block 0x95 0x12 and its number. Blocks before it stay written.

Bytes genericRead(TransponderField& f, const Bytes& p, const Addressed& a, const BlockMemory& m) {
    if (a.params.size() != 2) return answer(kLengthError);
    const size_t first = a.params[0];
    const size_t count = a.params[1];
    if (first + count > m.blocks.size()) return answer(kIsoError, {kIsoBlockNotAvailable});
    std::vector<Bytes> records;
    for (size_t i = 0; i < count; ++i) {
        Bytes r{0x00};
        r.insert(r.end(), m.blocks[first + i].rbegin(), m.blocks[first + i].rend());
        records.push_back(r);
    }
    return pagedRead(f, p, m.blockSize, records);
}

Bytes genericWrite(const Addressed& a, BlockMemory& m) {
    const Bytes& q = a.params;
    if (q.size() < 3) return answer(kLengthError);
    const size_t first = q[0];
    const size_t count = q[1];
    const size_t size = q[2];
    if (q.size() != 3 + count * size) return answer(kLengthError);
    if (size != m.blockSize) return answer(kParameterRange);
    for (size_t i = 0; i < count; ++i) {
        const size_t block = first + i;
        const uint8_t at = static_cast<uint8_t>(block);
        if (block >= m.blocks.size()) return answer(kIsoError, {kIsoBlockNotAvailable, at});
        if (m.isLocked(block)) return answer(kIsoError, {kIsoLocked, at});
        const auto from = q.begin() + static_cast<long>(3 + i * size);
        m.blocks[block].assign(std::make_reverse_iterator(from + static_cast<long>(size)),
                               std::make_reverse_iterator(from));
    }
    return answer(kOk);
}

// ---- EPC bank form: address-mode bit 0x20 ---------------------------------------
//   23 bank [n pw] word(2) count     -> N 02, per word 0x00 hi lo; mode bit 0x40
//                                       (or count 0) reads to the end of the bank
//   24 bank [n pw] word(2) k 02 data  words high byte first
// Bank byte: the bank number, 0x80 when a password block follows. A wrong
// password answers 0x08; words past the bank 0x95 0x03, locked words 0x95
// 0x04 (writes add the word address, 16 bits). Words before it stay written.

constexpr uint8_t kAuthentError = 0x08;

// The bank byte and password block at the front of params; removes them.
std::optional<uint8_t> takeBankAndPassword(Bytes& q, uint8_t& bank, Bytes& password) {
    if (q.empty()) return kLengthError;
    bank = q[0];
    size_t at = 1;
    if (bank & 0x80) {
        if (q.size() < 2 || q[1] == 0 || q.size() < 2u + q[1]) return kLengthError;
        password.assign(q.begin() + 2, q.begin() + 2 + q[1]);
        at = 2u + q[1];
    }
    bank = static_cast<uint8_t>(bank & 0x7F);
    if (bank > 3) return kParameterRange;
    q.erase(q.begin(), q.begin() + static_cast<long>(at));
    return std::nullopt;
}

Bytes bankRead(TransponderField& f, const Bytes& p, Addressed& a) {
    uint8_t bankNo = 0;
    Bytes password;
    if (auto s = takeBankAndPassword(a.params, bankNo, password)) return answer(*s);
    const Bytes& q = a.params;
    if (q.size() != 3) return answer(kLengthError);
    EpcTag& t = *a.epc;
    const auto access = t.access(password);
    if (access == EpcTag::Access::WrongPassword) return answer(kAuthentError);
    const EpcBank bank = static_cast<EpcBank>(bankNo);
    const auto& words = t.bank(bank);
    const size_t first = wire::get16(q, 0);
    size_t count = q[2];
    if ((a.mode & 0x40) || count == 0) {
        if (first >= words.size()) return answer(kIsoError, {gen2::kMemoryOverrun});
        count = words.size() - first;
    }
    if (first + count > words.size()) return answer(kIsoError, {gen2::kMemoryOverrun});
    std::vector<Bytes> records;
    for (size_t i = 0; i < count; ++i) {
        if (!t.wordReadable(bank, first + i, access == EpcTag::Access::Secured))
            return answer(kIsoError, {gen2::kMemoryLocked});
        const uint16_t w = words[first + i];
        records.push_back({0x00, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
    }
    return pagedRead(f, p, 2, records);
}

Bytes bankWrite(Addressed& a) {
    uint8_t bankNo = 0;
    Bytes password;
    if (auto s = takeBankAndPassword(a.params, bankNo, password)) return answer(*s);
    const Bytes& q = a.params;
    if (q.size() < 4) return answer(kLengthError);
    const size_t first = wire::get16(q, 0);
    const size_t count = q[2];
    if (q.size() != 4 + 2 * count) return answer(kLengthError);
    if (q[3] != 0x02) return answer(kParameterRange);
    EpcTag& t = *a.epc;
    const auto access = t.access(password);
    if (access == EpcTag::Access::WrongPassword) return answer(kAuthentError);
    const EpcBank bank = static_cast<EpcBank>(bankNo);
    auto& words = t.bank(bank);
    Bytes result = answer(kOk);
    for (size_t i = 0; i < count; ++i) {
        const size_t word = first + i;
        auto error = [&](uint8_t code) {
            Bytes data{code};
            wire::put16(data, static_cast<uint16_t>(word));
            return answer(kIsoError, data);
        };
        if (word >= words.size()) {
            result = error(gen2::kMemoryOverrun);
            break;
        }
        if (!t.wordWritable(bank, word, access == EpcTag::Access::Secured)) {
            result = error(gen2::kMemoryLocked);
            break;
        }
        words[word] = wire::get16(q, 4 + 2 * i);
    }
    if (bank == EpcBank::Epc) t.syncFromEpcBank();
    return result;
}

// The generic block commands 0x23 and 0x24 on the card or the EPC transponder.
Bytes otherBlockCommand(TransponderField& f, uint8_t code, const Bytes& p, Addressed& a) {
    if (a.epc && (a.mode & 0x20)) return code == 0x23 ? bankRead(f, p, a) : bankWrite(a);
    if (a.mode & 0x60) return answer(kUnsupportedOption);
    if (a.card && a.card->isClassic()) {
        MifareClassicMemory& c = a.card->classic;
        if (a.params.size() < 2) return answer(kLengthError);
        if (!c.open(a.params[0], a.params[1])) return answer(kAuthentError);
        return code == 0x23 ? genericRead(f, p, a, c.memory) : genericWrite(a, c.memory);
    }
    BlockMemory& m = a.card ? a.card->generic : a.epc->generic;
    return code == 0x23 ? genericRead(f, p, a, m) : genericWrite(a, m);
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

// Whether the AFI may be written and locked: an ICODE chip whose AFI is
// password protected needs the EAS/AFI password presented.
bool afiOpen(const Iso15693Tag& t) {
    return !t.icode || !t.icode->afiPasswordProtected || t.icode->isPresented(IcodeChip::kPasswordEasAfi);
}

std::optional<Bytes> isoCommand(TransponderField& f, uint8_t code, const Bytes& p) {
    const bool blockCommand = code == 0x23 || code == 0x24;
    Addressed a = address(f, p, blockCommand);
    if (a.status) return answer(*a.status);
    if (!a.tag) return otherBlockCommand(f, code, p, a);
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
    case 0x23: return readBlocks(f, p, a);
    case 0x24: return writeBlocks(a);
    case 0x22: return lockBlocks(a);
    case 0x2C: return securityStatus(a);
    case 0x2B: return systemInformation(a);
    case 0x27:
        return oneParam([&](uint8_t v) {
            if (!afiOpen(t)) return answer(kIsoError, {kIsoUnknown});
            if (t.afiLocked) return answer(kIsoError, {kIsoLocked});
            t.afi = v;
            return answer(kOk);
        });
    case 0x28:
        return noParams([&] {
            if (!afiOpen(t)) return answer(kIsoError, {kIsoUnknown});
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
    if (wire::exceedsReceiveBuffer(s, r)) {
        ++f.oversizeRequests;
        return answer(kLengthError);
    }
    const uint8_t code = p[1];
    const uint16_t key = TransponderField::answerKey(kHostMode, code);
    const bool due = f.scriptDue(key);
    const auto scripted = f.scripted.find(code);
    if (due && scripted != f.scripted.end()) {
        Bytes out{kHostMode};
        append(out, scripted->second);
        return f.cut(key, out);
    }
    std::optional<Bytes> out;
    if (code == 0x01) out = inventory(f, p);
    else if (code == 0x25) out = select(f, p);
    else if (code == 0xC0) out = halt(f, p);
    else if (isIsoCommand(code)) out = isoCommand(f, code, p);
    else out = answer(kUnsupportedOption);
    if (due && out) out = f.cut(key, *out);
    return out;
}

// ---- ICODE DNA raw frames -----------------------------------------------------

// CRC of ISO/IEC 15693-3 (reflected 0x1021, preset 0xFFFF, complemented),
// least significant byte first behind the frame.
void appendIsoCrc(Bytes& frame, size_t from) {
    uint16_t crc = 0xFFFF;
    for (size_t i = from; i < frame.size(); ++i) {
        crc ^= frame[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    crc = static_cast<uint16_t>(~crc);
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

// The raw answer of an ICODE DNA in the field to the frame [flags][code]
// [0x04][UID least significant byte first with flags 0x22][parameters]:
// flags 0x02 the first transponder that is not quiet, 0x12 the selected
// one. C0 read configuration [block][count less one], C1 write [block]
// [4 bytes], C3 pick random id. [0x00][data][CRC], or [0x01][error][CRC]
// for blocks it lacks (0x10) or has locked (0x12). Null when no DNA answers.
std::optional<Bytes> icodeDnaFrame(TransponderField& f, const Bytes& frame) {
    if (frame.size() < 3 || frame[2] != 0x04) return std::nullopt;
    const uint8_t flags = frame[0];
    size_t at = 3;
    Iso15693Tag* tag = nullptr;
    if (flags == 0x22) {
        if (frame.size() < at + 8) return std::nullopt;
        const Bytes uid(frame.rbegin() + static_cast<long>(frame.size() - at - 8),
                        frame.rbegin() + static_cast<long>(frame.size() - at));
        tag = f.find(uid);
        at += 8;
    } else if (flags == 0x12) {
        for (auto& t : f.iso15693)
            if (t.selected) tag = &t;
    } else if (flags == 0x02) {
        for (auto& t : f.iso15693)
            if (!t.quiet && t.answersIso()) {
                tag = &t;
                break;
            }
    }
    if (tag == nullptr || !tag->icode || !tag->answersIso()) return std::nullopt;
    IcodeChip& c = *tag->icode;
    const Bytes q(frame.begin() + static_cast<long>(at), frame.end());
    Bytes out;
    auto error = [&](uint8_t code) {
        out = {0x01, code};
        appendIsoCrc(out, 0);
        return out;
    };
    switch (frame[1]) {
    case 0xC0: {
        if (q.size() != 2) return error(0x0F);
        const size_t first = q[0], count = size_t(q[1]) + 1;
        if (first + count > c.config.size()) return error(kIsoBlockNotAvailable);
        out = {0x00};
        for (size_t i = first; i < first + count; ++i) append(out, c.config[i]);
        break;
    }
    case 0xC1:
        if (q.size() != 5) return error(0x0F);
        if (q[0] >= c.config.size()) return error(kIsoBlockNotAvailable);
        if (c.lockedConfig.count(q[0]) != 0) return error(kIsoLocked);
        c.config[q[0]].assign(q.begin() + 1, q.end());
        out = {0x00};
        break;
    case 0xC3:
        if (!q.empty()) return error(0x0F);
        ++c.randomIdsPicked;
        out = {0x00};
        break;
    default: return error(0x01);
    }
    appendIsoCrc(out, 0);
    return out;
}

std::optional<Bytes> transparent(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() < 6) return wire::status(kTransparent, kLengthError);
    const uint8_t kind = p[1] & 0x0F;
    const size_t header = 6 + ((kind == 3 || kind == 4 || kind == 5) ? 2 : 0);
    if (p.size() < header) return wire::status(kTransparent, kLengthError);
    if (!s.field.empty && !s.field.transparentAnswer) {
        const Bytes frame(p.begin() + static_cast<long>(header), p.end());
        auto dna = icodeDnaFrame(s.field, frame);
        if (!dna) dna = stmRawFrame(s.field, frame);
        if (dna) {
            Bytes out{kTransparent, kOk};
            append(out, *dna);
            return out;
        }
    }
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
