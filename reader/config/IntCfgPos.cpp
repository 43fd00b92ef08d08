/*
 * Turns a parameter name into its place in the configuration memory. setReaderType chooses the
 * name map by reader type; fromLogicalString looks a name up there, parses the entry's seven
 * numbers and copies them into the position fields. Parsed entries are cached by the address of
 * the map's string and compared with its current text, so a repeated lookup skips the parsing
 * while a changed entry is still noticed. fromPhysicalString takes the same numbers directly,
 * without map or cache.
 */
#include "IntCfgPos.h"

#include <cstdio>

#include "accessmaps/AccessMapBuilders.h"

namespace KELM {
namespace Internal {

// An all-zero position covers no bytes, as byte length and bit length are both 0.
ConfigPosition::ConfigPosition() : page(0), startByte(0), byteLength(0), startBit(0), bitLength(0) {}

ConfigPosition::~ConfigPosition() = default;

void ConfigPosition::clearPos() {
    page = 0;
    startByte = 0;
    byteLength = 0;
    startBit = 0;
    bitLength = 0;
}

void ConfigPosition::parse(const std::string& accessId, ParsedId& out) {
    unsigned int lead1 = 0, lead2 = 0, p = 0, sb = 0, bl = 0, sbit = 0, blen = 0;
    out.accessId = accessId;
    // All seven numbers must convert, although the first two are not used further. "0 0 3 5 2 0 0"
    // means page 3, start byte 5, 2 bytes; "0 0 3 5 1 2 4" means 4 bits from bit 2 on, counted
    // from the same byte.
    out.converted =
        std::sscanf(accessId.c_str(), "%u %u %u %u %u %u %u", &lead1, &lead2, &p, &sb, &bl, &sbit, &blen) == 7;
    out.valid = false;
    // The number fields keep their former contents here; apply looks at converted first and does
    // not use them.
    if (!out.converted) return;
    out.page = p;
    out.startByte = sb;
    out.byteLength = bl;
    out.startBit = sbit;
    out.bitLength = blen;
    if (out.bitLength == 0) {
        // A bit length of 0 selects the byte form, in which a start bit has no meaning and a
        // length is required.
        out.valid = out.startBit == 0 && out.byteLength != 0;
    } else if (static_cast<uint64_t>(out.startBit) + out.bitLength <= 32) {
        // The bit form carries no byte length, because ConfigMemory derives the bytes from start
        // bit and bit length. The limit matches its 32-bit groups: 30 + 2 passes, 30 + 3 does not.
        out.byteLength = 0;
        out.valid = true;
    }
}

// Fewer than seven numbers leave the position as it was; seven numbers that
// form no valid position are stored all the same.
bool ConfigPosition::apply(const ParsedId& parsed) {
    if (!parsed.converted) return false;
    page = parsed.page;
    startByte = parsed.startByte;
    byteLength = parsed.byteLength;
    startBit = parsed.startBit;
    bitLength = parsed.bitLength;
    return parsed.valid;
}

bool ConfigPosition::fromPhysicalString(const std::string& accessId) {
    ParsedId parsed;
    parse(accessId, parsed);
    return apply(parsed);
}

bool ConfigPosition::fromLogicalString(const std::string& name) {
    const auto it = accessIdMap.find(name);
    if (it == accessIdMap.end()) return false;
    // A std::map keeps its elements in place when others are added or erased, so the address
    // identifies the row for as long as it exists.
    const std::string* const key = &it->second;
    auto cached = parsedIds.find(key);
    if (cached == parsedIds.end()) {
        // Entries of rows erased behind the map's back would pile up: start
        // afresh once there are clearly more than the map has rows.
        if (parsedIds.size() > 2 * accessIdMap.size() + 16) parsedIds.clear();
        // For a map of 100 rows the cache is emptied once it holds more than 216 entries. The new
        // entry goes in after that, so it is not lost.
        cached = parsedIds.emplace(key, ParsedId()).first;
        parse(it->second, cached->second);
    } else if (cached->second.accessId != it->second) {
        // Same address but other text: the value was replaced, or a new row took the storage of an
        // erased one. The stale numbers must not be applied.
        parse(it->second, cached->second);
    }
    // Entries that failed to parse are cached too, and fail again here without another attempt.
    return apply(cached->second);
}

std::string ConfigPosition::toLogString() const {
    return toLogString(page, startByte, byteLength, startBit, bitLength);
}

std::string ConfigPosition::toLogString(uint32_t page, uint32_t startByte, uint32_t byteLength, uint32_t startBit,
                                        uint32_t bitLength) {
    std::string text = "pageAddr=" + std::to_string(page) + " startByte=" + std::to_string(startByte);
    // The bit length decides the form, as in parse, so just the fields that count for the position
    // are shown.
    if (bitLength != 0)
        text += " startBit=" + std::to_string(startBit) + " bitLength=" + std::to_string(bitLength);
    else
        text += " byteLength=" + std::to_string(byteLength);
    return text;
}

bool ConfigPosition::setReaderType(uint32_t type) {
    // A position taken from the previous type's map must not outlive it.
    clearPos();
    parsedIds.clear();  // the map is rebuilt: its entries are new
    void (*build)(std::map<std::string, std::string>&) = nullptr;
    switch (type) {
        // Types stacked on one line share a map. A type without a case leaves build null and is
        // reported as unknown.
        case 31: case 33: build = BuildAccessIdMap_H17; break;
        case 43: build = BuildAccessIdMap_BV6100_B; break;
        case 44: build = BuildAccessIdMap_BV6100_A; break;
        case 45: build = BuildAccessIdMap_BV4400; break;
        case 50: build = BuildAccessIdMap_PEXOJE71; break;
        case 54: build = BuildAccessIdMap_DWT640; break;
        case 62: build = BuildAccessIdMap_SNQ530; break;
        case 63: build = BuildAccessIdMap_SNK530; break;
        case 64: build = BuildAccessIdMap_SNK880; break;
        case 76: case 78: build = BuildAccessIdMap_DW620; break;
        case 77: build = BuildAccessIdMap_DW640; break;
        case 82: case 83: build = BuildAccessIdMap_TAVO18; break;
        case 84: build = BuildAccessIdMap_TAVO27; break;
        case 85: build = BuildAccessIdMap_TAVO21; break;
        case 86: build = BuildAccessIdMap_TAVO13; break;
        case 89: build = BuildAccessIdMap_TAVO23; break;
        case 91: build = BuildAccessIdMap_BVT4400; break;
        case 94: build = BuildAccessIdMap_BVT9900; break;
        case 100: build = BuildAccessIdMap_ZULA27; break;
        case 101: build = BuildAccessIdMap_ZULAT4400; break;
        case 111: build = BuildAccessIdMap_TAVO24; break;
        case 113: build = BuildAccessIdMap_TAVO35; break;
        case 114: build = BuildAccessIdMap_TAVO49; break;
        case 115: build = BuildAccessIdMap_TAVO46; break;
        case 130: build = BuildAccessIdMap_ANTT780350GA; break;
        case 131: build = BuildAccessIdMap_ANTT780350DM; break;
        case 140: build = BuildAccessIdMap_WENDRA_COMP; break;
        case 351: build = BuildAccessIdMap_BVT770i_BD; break;
        case 396: build = BuildAccessIdMap_WENDRA_COMP_XT; break;
        case 398: build = BuildAccessIdMap_NILA_SMART_HF_BLE; break;
        case 607: build = BuildAccessIdMap_BVT770i_PoE; break;
        case 652: build = BuildAccessIdMap_WENDRA_COMP_SR; break;
        case 654: build = BuildAccessIdMap_NILA_SMART_2D_HF_BLE; break;
        case 863: build = BuildAccessIdMap_ZULAT770i; break;
        default: break;
    }
    if (build == nullptr) {
        // Emptied so that names of the previous type cannot resolve to positions that are wrong
        // for this one.
        accessIdMap.clear();
        return false;
    }
    build(accessIdMap);
    return true;
}

}  // namespace Internal
}  // namespace KELM
