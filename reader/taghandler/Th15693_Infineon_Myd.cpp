/*
 * Adds one custom command to the inherited block commands. The method setAdvancedQuietBit sends
 * the flag as a single byte and leaves the exchange to exchangeBlockCommand of the base class, so
 * a failed command can also report a block address.
 */
#include "Th15693_Infineon_Myd.h"

#include <string>

#include "ThBaseOperation.h"
#include "ThPayload.h"
#include "Th15693Site.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCodeAdvancedQuietBit = 0xAB;

const char kSuffix[] = " my-d Light";

}  // namespace

ThIso15693_Infineon_Myd::ThIso15693_Infineon_Myd(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_Infineon(reader, item) {
    // Runs after the base constructors and so replaces the type id that they stored.
    thType = kTypeId;
}

ThIso15693_Infineon_Myd::~ThIso15693_Infineon_Myd() = default;

std::string ThIso15693_Infineon_Myd::transponderName() const { return makerPrefix() + kSuffix; }

std::string ThIso15693_Infineon_Myd::manufacturerName() const { return tagItem.manufacturerName() + kSuffix; }

int ThIso15693_Infineon_Myd::setAdvancedQuietBit(bool enabled) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, std::string("enabled=") + (enabled ? "1" : "0"));
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeAdvancedQuietBit);
    request.byte(enabled ? 0x01 : 0x00);
    // Selects the error form of writeByte, not the one of write.
    return exchangeBlockCommand(KELM_15693_SITE, false);
}

}  // namespace TagHandler
}  // namespace KELM
