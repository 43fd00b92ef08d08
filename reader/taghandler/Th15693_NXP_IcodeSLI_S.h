// Handler of NXP ICODE SLI-S transponders: the ICODE SLI custom commands that
// the chip supports, published unchanged.
#ifndef KELM_TH15693_NXP_ICODESLI_S_H
#define KELM_TH15693_NXP_ICODESLI_S_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_NXP_IcodeSLI_L.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

// Opens the page protection, EPC, destroy and password protection commands of the SLI base to
// callers. The wrappers add no checks of their own, so ranges and error codes are those of the
// base methods, and handlers derived from this one inherit them as public.
class KELM_API ThIso15693_NXP_IcodeSLI_S : public ThIso15693_NXP_IcodeSLI_L {
public:
    static constexpr uint32_t kTypeId = 0xE0040200;

    ThIso15693_NXP_IcodeSLI_S(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLI_S() override;

    std::string transponderName() const override;
    std::string manufacturerName() const override;

    int readEpc(std::vector<unsigned char>& epc) { return ThIso15693_NXP_IcodeSLI::readEpc(epc); }
    int protectPage(size_t pageNumber, ProtectionStatus protectionStatus) { return ThIso15693_NXP_IcodeSLI::protectPage(pageNumber, protectionStatus); }
    int lockPageProtectionCondition(size_t pageNumber) { return ThIso15693_NXP_IcodeSLI::lockPageProtectionCondition(pageNumber); }
    // The block count is one less than the number wanted: firstDataBlock 8 with noOfDataBlocks 3
    // asks for blocks 8 to 11 and fills four status bytes.
    int getMultipleBlockProtectionStatus(size_t firstDataBlock, size_t noOfDataBlocks, std::vector<unsigned char>& blockStatus) { return ThIso15693_NXP_IcodeSLI::getMultipleBlockProtectionStatus(firstDataBlock, noOfDataBlocks, blockStatus); }
    // Published under another name, so destroy itself stays protected and a caller has to ask for
    // it explicitly.
    int destroySLI_S() { return ThIso15693_NXP_IcodeSLI::destroy(); }
    int passwordProtection(bool enable) { return ThIso15693_NXP_IcodeSLI::passwordProtection(enable); }
};

}  // namespace TagHandler
}  // namespace KELM

#endif
