// Configuration pages in RAM and EEPROM (ReaderState::ram, ReaderState::eeprom).
//
// Short form, for memories of 14-byte pages, page number below 64 in bits 0
// to 5 of the page byte, bit 7 the EEPROM:
//   80 page             read      -> 80 00 + the 14 page bytes
//   81 page data(14)    write
//   83 page             reset the page to its default; with bit 6 set, the
//                       whole memory (the page bits are not looked at)
// Extended form, 16-bit page numbers, memory byte 00 RAM, 01 EEPROM:
//   8A 02 01 mem page(16) 01         read -> 8A 00 01 n page(16) + the n page bytes
//   8B 02 01 mode 01 n page(16) data write; mode bit 0 EEPROM, bit 4 start, bit 3 commit
//   8C 02 01 mem page(16) 01         reset the page
//   8C 02 01 40|41 00 00 00          reset the whole RAM (40) or EEPROM (41)
// Answers: 0x82 for a memory of 0 pages, and for the short form on pages of
// another size than 14; 0x11 for a page at or above the page count; the
// page's readStatus or writeStatus when it has one (nothing changes then);
// 0x81 for a request whose length does not fit, or a write whose data are
// not exactly one page; 0x86 for a fixed or mode byte the layout does not know.
// A complete reset takes no page status into account. A reader that is
// configLocked answers 0x13 to all of them until a login was made. A read or
// write of a page in answerTwice is answered once more, in front of the
// answer to the next command.
#include "simCommands.h"

namespace sim {

namespace {

using wire::kLengthError;
using wire::kNotAvailable;
using wire::kOk;
using wire::kParameterRange;
using wire::kUnsupportedOption;
using wire::status;

constexpr uint8_t kShortPageSize = 14;
constexpr uint8_t kLoginRequest = 0x13;

bool locked(const ReaderState& s) { return s.configLocked && !s.lastLogin; }

// The handler of a page command, answering 0x13 while the reader is locked.
template <uint8_t Command, std::optional<Bytes> (*Handler)(ReaderState&, const Request&)>
std::optional<Bytes> unlessLocked(ReaderState& s, const Request& r) {
    if (locked(s)) return status(Command, kLoginRequest);
    return Handler(s, r);
}

PageMemory& memoryOf(ReaderState& s, bool eeprom) { return eeprom ? s.eeprom : s.ram; }

// The status that stops an access to a page before it is done, if any.
std::optional<uint8_t> refusal(const PageMemory& m, uint32_t page, const std::map<uint16_t, uint8_t>& statuses) {
    if (m.pageCount == 0) return kNotAvailable;
    if (page >= m.pageCount) return kParameterRange;
    const auto it = statuses.find(static_cast<uint16_t>(page));
    if (it != statuses.end()) return it->second;
    return std::nullopt;
}

// Memory of a short-form request, or the status answering it.
std::optional<uint8_t> shortForm(ReaderState& s, uint8_t pageByte, PageMemory*& m) {
    m = &memoryOf(s, pageByte & 0x80);
    if (m->pageCount == 0 || m->pageSize != kShortPageSize) return kNotAvailable;
    return std::nullopt;
}

// The answer to a read or write of the page, left to be sent again when the
// memory repeats it.
Bytes answered(ReaderState& s, const PageMemory& m, uint32_t page, Bytes out) {
    if (m.answerTwice.count(static_cast<uint16_t>(page)) != 0) s.answerAgain = out;
    return out;
}

// Memory byte 00 or 01 of an extended request.
bool extendedMemory(uint8_t b, bool& eeprom) {
    if (b > 0x01) return false;
    eeprom = b == 0x01;
    return true;
}

std::optional<Bytes> read80(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() != 2) return status(0x80, kLengthError);
    if (p[1] & 0x40) return status(0x80, kParameterRange);
    PageMemory* m = nullptr;
    if (const auto bad = shortForm(s, p[1], m)) return status(0x80, *bad);
    const uint32_t page = p[1] & 0x3Fu;
    if (const auto bad = refusal(*m, page, m->readStatus)) return status(0x80, *bad);
    Bytes out = status(0x80, kOk);
    const Bytes data = m->page(static_cast<uint16_t>(page));
    out.insert(out.end(), data.begin(), data.end());
    return answered(s, *m, page, out);
}

std::optional<Bytes> write81(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() != 2 + kShortPageSize) return status(0x81, kLengthError);
    if (p[1] & 0x40) return status(0x81, kParameterRange);
    PageMemory* m = nullptr;
    if (const auto bad = shortForm(s, p[1], m)) return status(0x81, *bad);
    const uint32_t page = p[1] & 0x3Fu;
    if (const auto bad = refusal(*m, page, m->writeStatus)) return status(0x81, *bad);
    m->pages[static_cast<uint16_t>(page)] = Bytes(p.begin() + 2, p.end());
    return answered(s, *m, page, status(0x81, kOk));
}

std::optional<Bytes> reset83(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() != 2) return status(0x83, kLengthError);
    PageMemory* m = nullptr;
    if (const auto bad = shortForm(s, p[1], m)) return status(0x83, *bad);
    if (p[1] & 0x40) {
        m->pages.clear();
        return status(0x83, kOk);
    }
    const uint32_t page = p[1] & 0x3Fu;
    if (const auto bad = refusal(*m, page, m->writeStatus)) return status(0x83, *bad);
    m->pages.erase(static_cast<uint16_t>(page));
    return status(0x83, kOk);
}

std::optional<Bytes> read8A(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() != 7) return status(0x8A, kLengthError);
    bool eeprom = false;
    if (p[1] != 0x02 || p[2] != 0x01 || p[6] != 0x01 || !extendedMemory(p[3], eeprom))
        return status(0x8A, kUnsupportedOption);
    PageMemory& m = memoryOf(s, eeprom);
    const uint16_t page = wire::get16(p, 4);
    if (const auto bad = refusal(m, page, m.readStatus)) return status(0x8A, *bad);
    Bytes data = m.page(page);
    const auto cut = m.readLength.find(page);
    if (cut != m.readLength.end()) data.resize(cut->second, 0x00);
    Bytes out{0x8A, kOk, 0x01, static_cast<uint8_t>(data.size())};
    wire::put16(out, page);
    out.insert(out.end(), data.begin(), data.end());
    return answered(s, m, page, out);
}

std::optional<Bytes> write8B(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() < 8 || p.size() != 8u + p[5]) return status(0x8B, kLengthError);
    const uint8_t mode = p[3];
    if (p[1] != 0x02 || p[2] != 0x01 || p[4] != 0x01 || (mode & ~0x19u)) return status(0x8B, kUnsupportedOption);
    PageMemory& m = memoryOf(s, mode & 0x01);
    const uint16_t page = wire::get16(p, 6);
    if (m.pageCount == 0) return status(0x8B, kNotAvailable);
    if (p[5] != m.pageSize) return status(0x8B, kLengthError);
    if (const auto bad = refusal(m, page, m.writeStatus)) return status(0x8B, *bad);
    m.pages[page] = Bytes(p.begin() + 8, p.end());
    return answered(s, m, page, status(0x8B, kOk));
}

std::optional<Bytes> reset8C(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    if (p.size() != 7) return status(0x8C, kLengthError);
    if (p[1] != 0x02 || p[2] != 0x01) return status(0x8C, kUnsupportedOption);
    if (p[3] == 0x40 || p[3] == 0x41) {
        PageMemory& m = memoryOf(s, p[3] == 0x41);
        if (m.pageCount == 0) return status(0x8C, kNotAvailable);
        m.pages.clear();
        return status(0x8C, kOk);
    }
    bool eeprom = false;
    if (!extendedMemory(p[3], eeprom) || p[6] != 0x01) return status(0x8C, kUnsupportedOption);
    PageMemory& m = memoryOf(s, eeprom);
    const uint16_t page = wire::get16(p, 4);
    if (const auto bad = refusal(m, page, m.writeStatus)) return status(0x8C, *bad);
    m.pages.erase(page);
    return status(0x8C, kOk);
}

}  // namespace

void addConfigPageCommands(CommandTable& table) {
    table.add(0x80, unlessLocked<0x80, read80>);
    table.add(0x81, unlessLocked<0x81, write81>);
    table.add(0x83, unlessLocked<0x83, reset83>);
    table.add(0x8A, unlessLocked<0x8A, read8A>);
    table.add(0x8B, unlessLocked<0x8B, write8B>);
    table.add(0x8C, unlessLocked<0x8C, reset8C>);
}

}  // namespace sim
