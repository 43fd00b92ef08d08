// Handler of NXP ICODE DNA transponders: the ICODE SLI custom commands that
// the chip supports, published unchanged, and the chip's own commands sent
// as raw ISO 15693 frames in the reader's transparent command 0xBF:
//   entry line, resetErrors, the checks (-120, nothing sent), the 0xBF
//   header, [flags][command][0x04][UID least significant byte first when
//   addressed][parameters], the exchange with the ISO error check; a raw
//   answer whose flags carry the ISO/IEC 15693-3 error flag gives 0x95 with
//   the error code behind the flags as the last ISO error (-104 without
//   one); the result stored, with the " ERROR" or "OK" line.
#ifndef KELM_TH15693_NXP_ICODEDNA_H
#define KELM_TH15693_NXP_ICODEDNA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_NXP_IcodeSLI.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeDNA : public ThIso15693_NXP_IcodeSLI {
public:
    static constexpr uint32_t kTypeId = 0xE0040118;

    ThIso15693_NXP_IcodeDNA(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeDNA() override;

    std::string transponderName() const override;
    std::string manufacturerName() const override;

    // The ISO 15693 Get System Information stays callable beside the NXP one.
    using ThIso15693::getSystemInformation;
    int passwordProtectEas() { return ThIso15693_NXP_IcodeSLI::passwordProtectEas(); }
    int passwordProtectAfi() { return ThIso15693_NXP_IcodeSLI::passwordProtectAfi(); }
    int writeEasId(const std::vector<unsigned char>& easId) { return ThIso15693_NXP_IcodeSLI::writeEasId(easId); }
    int getRandomNumber(size_t& randomNumber) { return ThIso15693_NXP_IcodeSLI::getRandomNumber(randomNumber); }
    int getSystemInformation(SystemInfo& systemInfo) {
        return ThIso15693_NXP_IcodeSLI::getSystemInformation(systemInfo);
    }
    int protectPage(uint8_t ppa, uint8_t extProtectionStatus) {
        return ThIso15693_NXP_IcodeSLI::protectPageExt(ppa, extProtectionStatus);
    }
    int lockPageProtectionCondition(size_t pageNumber) {
        return ThIso15693_NXP_IcodeSLI::lockPageProtectionCondition(pageNumber);
    }
    int readSignature(std::vector<unsigned char>& signature) {
        return ThIso15693_NXP_IcodeSLI::readSignature(signature);
    }

    int pickRandomId();
    // numOfBlocks 1 to 256, blockAddr at most 255 (-120). data becomes the
    // answer's bytes between the flags and the CRC, the 4 bytes of each
    // block asked; -104, data unchanged, for an answer of another length.
    int readConfig(size_t blockAddr, size_t numOfBlocks, std::vector<unsigned char>& data);
    // data exactly 4 bytes, blockAddr at most 255 (-120).
    int writeConfig(size_t blockAddr, const std::vector<unsigned char>& data);

};

}  // namespace TagHandler
}  // namespace KELM

#endif
