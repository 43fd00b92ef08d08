/*
 * Names two transponder chips from IDD byte 2 and hands their kill commands to the maker base.
 * Both name methods compare the same masked byte, but only transponderName writes an error line
 * when neither chip fits. Locking the kill code takes no status from the caller here.
 */
#include "Th15693_STM_LRI2K.h"

#include <string>

#include "Th15693Site.h"

namespace KELM {
namespace TagHandler {

namespace {

// Drops the low two bits before the comparison: 0x23 AND 0xFC is 0x20, which names an LRI2K.
constexpr uint8_t kChipMask = 0xFC;
constexpr uint8_t kChipLri2k = 0x20;
constexpr uint8_t kChipLri1k = 0x40;
constexpr size_t kChipByte = 2;

}  // namespace

ThIso15693_STM_LRI2K::ThIso15693_STM_LRI2K(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_LRI2K::~ThIso15693_STM_LRI2K() = default;

std::string ThIso15693_STM_LRI2K::transponderName() const {
    if (tagItem.idd.size() <= kChipByte) {
        logNameError(KELM_15693_SITE, shortIddMessage());
        return ThIso15693_STM::transponderName();
    }
    const uint8_t chip = tagItem.idd[kChipByte] & kChipMask;
    if (chip == kChipLri1k) return makerPrefix() + " LRI1K";
    if (chip == kChipLri2k) return makerPrefix() + " LRI2K";
    logNameError(KELM_15693_SITE, "Unexpected chipId '" + hexLogString(chip) +
                                      "' of 'ThIso15693_STM_LRI2K' transponder with IDD '" + tagItem.iddToHexString() +
                                      "'");
    return ThIso15693_STM::transponderName();
}

std::string ThIso15693_STM_LRI2K::manufacturerName() const {
    // A short IDD yields 0, which equals neither chip id and so ends in " Unknown" without an
    // error line.
    const uint8_t chip = tagItem.idd.size() > kChipByte ? tagItem.idd[kChipByte] & kChipMask : 0;
    const char* suffix = chip == kChipLri2k ? " LRI2K" : chip == kChipLri1k ? " LRI1K" : " Unknown";
    return tagItem.manufacturerName() + suffix;
}

int ThIso15693_STM_LRI2K::kill(const std::vector<unsigned char>& killCode) { return ThIso15693_STM::kill(killCode); }

int ThIso15693_STM_LRI2K::writeKill(const std::vector<unsigned char>& killCode) {
    return ThIso15693_STM::writeKill(killCode);
}

// Hides the base's one-argument lockKill, so callers of this class cannot choose a status.
int ThIso15693_STM_LRI2K::lockKill() { return ThIso15693_STM::lockKill(0); }

}  // namespace TagHandler
}  // namespace KELM
