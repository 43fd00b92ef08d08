// Identification (0x2A) and the reader model behind it.
//
// Request [0x2A][0x00]. Answer [0x2A][0x00][identification data]:
//   2 bytes 00 00, a 32-bit flag word, then the blocks the flags announce in
//   this order: bit 0 date (5 bytes), bit 1 time (4 bytes), bit 25 the
//   34-byte identification block, bits 27 to 30 the scanner id and three
//   further texts (a length byte and the text each).
// The identification block: swMajor, swMinor, swDev, hwRevision,
// readerTypeLow (1 byte each), trTypes, rxBufferSize, txBufferSize,
// uhfTrTypes (16 bits each), readerRevision, readerAssembly, extension
// (1 byte each), configId (32 bits), 10 zero bytes, deviceId (32 bits).
// A request of another length gets 0x81, a second byte other than 0x00 0x86.
//
// The same identity fields give the information modes (see syncInfoModes):
// 0x00 the controller firmware (20 bytes), 0x80 the device (14 bytes, 18 for
// reader type 62), 0x81 the scanner id (its bytes and a 0x00), 0x40 and 0x41
// the readable and writable pages (16-bit page count, one bit per page, page
// 0 in the top bit of the first byte).
#include <algorithm>

#include "simCommands.h"

namespace sim {

namespace {

constexpr uint8_t kIdentification = 0x2A;

void putText(Bytes& out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 255);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<long>(n));
}

Bytes permissionMode(uint16_t pages, const std::set<uint16_t>& refused) {
    Bytes out;
    wire::put16(out, pages);
    Bytes mask((pages + 7u) / 8u, 0);
    for (uint16_t p = 0; p < pages; ++p)
        if (!refused.count(p)) mask[p / 8u] = static_cast<uint8_t>(mask[p / 8u] | (0x80u >> (p % 8u)));
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

struct Geometry {
    uint16_t ramPages;
    uint8_t ramSize;
    uint16_t eepromPages;
    uint8_t eepromSize;
};

// Page geometry of the reader types that have configuration pages.
Geometry geometryOf(uint16_t type) {
    switch (type) {
        case 45: case 50: case 51: case 52: case 54: case 60: case 61: case 62: case 63: case 64:
        case 76: case 77: case 78: case 84: case 86: case 91: case 100: case 101: case 114: case 115:
        case 116: case 130: case 131: case 351: case 607: case 863:
            return {64, 14, 64, 14};
        case 31: case 82: case 83: case 85: case 89: case 111: case 113:
            return {16, 14, 16, 14};
        case 33: return {8, 14, 8, 14};
        case 43: return {91, 30, 91, 30};
        case 44: return {87, 30, 87, 30};
        case 94: return {88, 30, 88, 30};
        case 398: case 654: return {144, 62, 144, 62};
        case 303: return {145, 62, 145, 62};
        case 140: case 396: case 652: return {0, 0, 144, 62};
        default: return {0, 0, 0, 0};
    }
}

}  // namespace

ReaderState::ReaderState() {
    eeprom.defaultXor = 0xA5;
    useReaderType(100);
}

void ReaderState::syncInfoModes() {
    Bytes fw{swMajor, swMinor, swDev, hwRevision, readerTypeLow};
    wire::put16(fw, trTypes);
    wire::put16(fw, rxBufferSize);
    wire::put16(fw, txBufferSize);
    wire::put16(fw, uhfTrTypes);
    fw.push_back(readerRevision);
    fw.push_back(readerAssembly);
    fw.push_back(extension);
    wire::put32(fw, configId);
    infoModes[0x00] = fw;

    Bytes dev;
    wire::put32(dev, deviceId);
    wire::put32(dev, customerId);
    wire::put16(dev, deviceFirmwareVersion);
    wire::put16(dev, transponderDriver);
    wire::put16(dev, firmwareFunctions);
    if (readerType() == 62) {
        wire::put16(dev, uhfTransponderDriver);
        wire::put16(dev, uhfFirmwareFunctions);
    }
    infoModes[0x80] = dev;

    if (scannerId) {
        Bytes id(scannerId->begin(), scannerId->end());
        id.push_back(0x00);
        infoModes[0x81] = id;
    } else {
        infoModes.erase(0x81);
    }

    const uint16_t pages = std::max(ram.pageCount, eeprom.pageCount);
    if (pages > 0) {
        infoModes[0x40] = permissionMode(pages, notReadablePages);
        infoModes[0x41] = permissionMode(pages, notWritablePages);
    } else {
        infoModes.erase(0x40);
        infoModes.erase(0x41);
    }
}

void ReaderState::useReaderType(uint16_t type) {
    readerTypeLow = static_cast<uint8_t>(type);
    readerAssembly = static_cast<uint8_t>(type >> 8);
    const Geometry g = geometryOf(type);
    for (PageMemory* m : {&ram, &eeprom}) {
        m->pages.clear();
        m->readStatus.clear();
        m->writeStatus.clear();
    }
    ram.pageCount = g.ramPages;
    ram.pageSize = g.ramSize;
    eeprom.pageCount = g.eepromPages;
    eeprom.pageSize = g.eepromSize;
    notReadablePages.clear();
    notWritablePages.clear();
    syncInfoModes();
}

Bytes identificationData(const ReaderState& s) {
    uint32_t flags = 1u << 25;
    if (s.identificationDateTime) flags |= 0x3u;
    const std::optional<std::string>* texts[] = {&s.scannerId, &s.text2, &s.text3, &s.text4};
    for (unsigned i = 0; i < 4; ++i)
        if (*texts[i]) flags |= 1u << (27 + i);

    Bytes out{0x00, 0x00};
    wire::put32(out, flags);
    if (s.identificationDateTime) {
        const ReaderClock& c = s.clock;
        out.insert(out.end(), {static_cast<uint8_t>(c.year / 100), static_cast<uint8_t>(c.year % 100), c.month, c.day,
                               0x00, c.hour, c.minute});
        wire::put16(out, c.msOfMinute);
    }
    out.insert(out.end(), {s.swMajor, s.swMinor, s.swDev, s.hwRevision, s.readerTypeLow});
    wire::put16(out, s.trTypes);
    wire::put16(out, s.rxBufferSize);
    wire::put16(out, s.txBufferSize);
    wire::put16(out, s.uhfTrTypes);
    out.insert(out.end(), {s.readerRevision, s.readerAssembly, s.extension});
    wire::put32(out, s.configId);
    out.insert(out.end(), 10, 0x00);
    wire::put32(out, s.deviceId);
    for (const auto* text : texts)
        if (*text) putText(out, **text);
    return out;
}

void addIdentificationCommands(CommandTable& table) {
    table.add(kIdentification, [](ReaderState& state, const Request& r) -> std::optional<Bytes> {
        if (r.payload.size() != 2) return wire::status(kIdentification, wire::kLengthError);
        if (r.payload[1] != 0x00) return wire::status(kIdentification, wire::kUnsupportedOption);
        Bytes out = wire::status(kIdentification, wire::kOk);
        const Bytes data = identificationData(state);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    });
}

}  // namespace sim
