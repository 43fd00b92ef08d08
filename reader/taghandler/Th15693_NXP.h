// Handler of NXP ISO 15693 transponders (IC manufacturer code 0x04) and base
// of the ICODE handlers.
#ifndef KELM_TH15693_NXP_H
#define KELM_TH15693_NXP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0040000;
    static constexpr uint8_t kMakerCode = 0x04;

    // The chip's password identifiers; the value goes into the request as
    // one byte, and a value above 255 is refused (-120) with nothing sent.
    enum PasswordIdentifier : uint32_t {
        PasswordRead = 0x01,
        PasswordWrite = 0x02,
        PasswordPrivacy = 0x04,
        PasswordDestroy = 0x08,
        PasswordEasAfi = 0x10,
    };

    // Page protection status byte of protectPage (a value outside 0 to 255
    // is refused):
    // per nibble (low nibble the page's low part, high nibble its high
    // part) bit 0 protects reading, bit 1 writing.
    enum ProtectionStatus : int {
        ProtectionPublic = 0x00,
        ProtectionReadProtected = 0x11,
        ProtectionWriteProtected = 0x22,
        ProtectionReadWriteProtected = 0x33,
    };

    // What the NXP Get System Information command reports, as the chip
    // sends it; all 0 and no feature flags until a read fills it.
    struct KELM_API SystemInfo {
        uint32_t protectionPointer = 0;
        uint8_t protectionCondition = 0;
        uint8_t lockBits = 0;
        std::vector<uint32_t> featureFlags;
    };

    ThIso15693_NXP(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP() override;

    std::string transponderName() const override;

protected:
    std::string makerPrefix() const;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
