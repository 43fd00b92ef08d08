// Handler of Fujitsu MB89R1xx transponders: the chip's EAS, EAS bit,
// refresh and kill, each one custom command (reader command 0xB1, maker
// 0x08) whose answer carries nothing beyond its status.
//
// Results: 0 success, a reader status above 0 (0x01 no transponder, 0x95 ISO
// error with the ISO error byte as the reader's last ISO error), or an error
// below 0 (-105 an address mode the command refuses, nothing sent; -102,
// -104 and the exchange's errors). The same value is the reader's last
// result afterwards.
#ifndef KELM_TH15693_FUJITSU_MB89R1XX_H
#define KELM_TH15693_FUJITSU_MB89R1XX_H

#include <cstdint>
#include <string>

#include "Th15693_Fujitsu.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_Fujitsu_MB89R1xx : public ThIso15693_Fujitsu {
public:
    static constexpr uint32_t kTypeId = 0xE0080001;

    ThIso15693_Fujitsu_MB89R1xx(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_Fujitsu_MB89R1xx() override;

    // The maker's name with " MB89R1xx": fixed for transponderName, the
    // record's maker name (empty for an empty record) for manufacturerName.
    std::string transponderName() const override;
    std::string manufacturerName() const override;

    // The EAS alarm: 0 when the reader reports success. Non-addressed and
    // selected mode (-105 addressed).
    int eas();
    // Sets or clears the EAS bit; every address mode.
    int writeEas(bool setEasBit);
    // Every address mode.
    int refresh();
    // Silences the transponder for good; addressed mode only (-105 else).
    int kill();

private:
    // Modes a command refuses.
    enum class Refuses { None, Addressed, AllButAddressed };
    int plainCommand(const LogSite& site, uint8_t code, Refuses refuses, const uint8_t* parameter);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
