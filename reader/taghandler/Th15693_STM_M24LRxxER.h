// Handler of STMicroelectronics M24LR04E-R, M24LR16E-R and M24LR64E-R
// transponders: the M24LR64-R handler's commands and the chip's
// configuration byte, energy harvesting (EH) and DO configuration.
#ifndef KELM_TH15693_STM_M24LRXXER_H
#define KELM_TH15693_STM_M24LRXXER_H

#include <cstdint>
#include <string>

#include "Th15693_STM_M24LR64R.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_M24LRxxER : public ThIso15693_STM_M24LR64R {
public:
    static constexpr uint32_t kTypeId = 0xE00205C0;

    ThIso15693_STM_M24LRxxER(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_M24LRxxER() override;

    // The chip text by IDD byte 2 AND 0xFC: 0x58 " M24LR04E-R", 0x4C
    // " M24LR16E-R", 0x5C " M24LR64E-R", else " M24LRxxE-R". An IDD of
    // fewer than 3 bytes gives the maker base's name with an error line.
    std::string transponderName() const override;
    std::string manufacturerName() const override;

    // The configuration byte, as the chip sends it.
    int readCfg(uint8_t& cfg);
    // The EH configuration, 0 to 7.
    int writeEHCfg(uint8_t data);
    int setRstEHEn(bool enabled);
    // The EH enable state, as the chip sends it.
    int checkEHEn(uint8_t& ehEnable);
    int writeDOCfg(bool enableRfWipMode);

private:
    // A one-byte read (readCfg, checkEHEn).
    int readByte(const LogSite& site, uint8_t code, uint8_t& value);
    int writeByte(const LogSite& site, uint8_t code, uint8_t value, bool valid);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
