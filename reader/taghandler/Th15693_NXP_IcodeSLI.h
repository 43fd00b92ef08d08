// Handler of NXP ICODE SLI transponders, and the NXP custom commands of the
// whole ICODE SLI family (reader command 0xB1, maker 0x04). The plain SLI
// offers the four EAS commands; the other commands are protected and the
// family's chip handlers publish those their chips support.
#ifndef KELM_TH15693_NXP_ICODESLI_H
#define KELM_TH15693_NXP_ICODESLI_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Th15693_NXP.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_NXP_IcodeSLI : public ThIso15693_NXP {
public:
    static constexpr uint32_t kTypeId = 0xE0040100;

    ThIso15693_NXP_IcodeSLI(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLI() override;

    std::string transponderName() const override;
    std::string manufacturerName() const override;

    // The ISO 15693 Get System Information stays callable beside the NXP one.
    using ThIso15693::getSystemInformation;

    int setEas();
    int resetEas();
    int lockEas();
    // 0 when the reader reports status 0; the answer data is not read.
    int easAlarm();

protected:
    // The 16-bit random number, first answer byte high.
    int getRandomNumber(size_t& randomNumber);
    // password: exactly 4 bytes (-120), sent as given.
    int setPassword(PasswordIdentifier passwordIdentifier, const std::vector<unsigned char>& password);
    // Also -105 in non-addressed mode (after the length check).
    int writePassword(PasswordIdentifier passwordIdentifier, const std::vector<unsigned char>& password);
    int lockPassword(PasswordIdentifier passwordIdentifier);
    int passwordProtectEas();
    // The same command with mode bit 0x10: the AFI rather than the EAS.
    int passwordProtectAfi();
    int passwordProtection(bool enable);
    int enablePrivacy();
    int destroy();

    // easId: 1 byte (sent behind 0x00) or 2 bytes, else -120.
    int writeEasId(const std::vector<unsigned char>& easId);
    // The first 12 answer bytes.
    int readEpc(std::vector<unsigned char>& epc);
    int getSystemInformation(SystemInfo& systemInfo);
    // pageNumber and protectionStatus each 0 to 255, else -120.
    int protectPage(size_t pageNumber, ProtectionStatus protectionStatus);
    int protectPageExt(uint8_t ppa, uint8_t extProtectionStatus);
    int lockPageProtectionCondition(size_t pageNumber);
    // Both at most 255, sent unchanged; the chip takes noOfDataBlocks as the
    // number of blocks less one. blockStatus gets one status byte for each
    // of the noOfDataBlocks + 1 blocks; an answer with another count gives
    // -104.
    int getMultipleBlockProtectionStatus(size_t firstDataBlock, size_t noOfDataBlocks,
                                         std::vector<unsigned char>& blockStatus);
    // The first 32 answer bytes.
    int readSignature(std::vector<unsigned char>& signature);

    // "ISO 15693 : NXP Semiconductors" and the suffix; the item's maker
    // name and the suffix.
    std::string chipTransponderName(const char* suffix) const;
    std::string chipManufacturerName(const char* suffix) const;

private:
    // A command whose only parameters are the given bytes and whose answer
    // is not read.
    int plainCommand(const LogSite& site, uint8_t code, bool refusesNonAddressed,
                     std::initializer_list<uint8_t> parameters);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
