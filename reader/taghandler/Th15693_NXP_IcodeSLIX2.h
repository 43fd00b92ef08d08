// Handler of NXP ICODE SLIX2 transponders: the ICODE SLI custom commands that
// the chip supports, published unchanged.
#ifndef KELM_TH15693_NXP_ICODESLIX2_H
#define KELM_TH15693_NXP_ICODESLIX2_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_NXP_IcodeSLIX_L.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeSLIX2 : public ThIso15693_NXP_IcodeSLIX_L {
public:
    static constexpr uint32_t kTypeId = 0xE0040108;

    ThIso15693_NXP_IcodeSLIX2(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLIX2() override;

    std::string transponderName() const override;
    std::string manufacturerName() const override;

    // The ISO 15693 Get System Information stays callable beside the NXP one.
    using ThIso15693::getSystemInformation;
    int readEpc(std::vector<unsigned char>& epc) { return ThIso15693_NXP_IcodeSLI::readEpc(epc); }
    int getSystemInformation(SystemInfo& systemInfo) { return ThIso15693_NXP_IcodeSLI::getSystemInformation(systemInfo); }
    int protectPage(uint8_t ppa, uint8_t extProtectionStatus) { return ThIso15693_NXP_IcodeSLI::protectPageExt(ppa, extProtectionStatus); }
    int lockPageProtectionCondition(size_t pageNumber) { return ThIso15693_NXP_IcodeSLI::lockPageProtectionCondition(pageNumber); }
    int passwordProtection(bool enable) { return ThIso15693_NXP_IcodeSLI::passwordProtection(enable); }
    int readSignature(std::vector<unsigned char>& signature) { return ThIso15693_NXP_IcodeSLI::readSignature(signature); }
};

}  // namespace TagHandler
}  // namespace KELM

#endif
