// Handler of EM Microelectronic EM4034 transponders: the chip's login and
// EAS toggle, both custom commands (reader command 0xB1, maker 0x16) that
// carry the chip's 4-byte password behind the address mode.
//
// Results: 0 success, a reader status above 0 (0x01 no transponder, 0x95 ISO
// error with the ISO error byte as the reader's last ISO error), or an error
// below 0 (-120 a password not of 4 bytes, -105 an address mode the command
// refuses, both with nothing sent; -102, -104 and the exchange's errors).
// The same value is the reader's last result afterwards. Entry lines show
// the password as one "##" per byte; the exchange wipes it from the
// reader's request buffer.
#ifndef KELM_TH15693_EM_EM4034_H
#define KELM_TH15693_EM_EM4034_H

#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_EM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_EM_EM4034 : public ThIso15693_EM {
public:
    static constexpr uint32_t kTypeId = 0xE0160004;

    ThIso15693_EM_EM4034(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_EM_EM4034() override;

    // The maker's name with " 4034": fixed for transponderName, the
    // record's maker name (empty for an empty record) for manufacturerName.
    std::string transponderName() const override;
    std::string manufacturerName() const override;

    // Logs in with the password; every address mode.
    int login(const std::vector<unsigned char>& password);
    // Toggles the EAS state under the password; non-addressed mode only.
    int toggleEas(const std::vector<unsigned char>& password);

private:
    int passwordCommand(const LogSite& site, uint8_t code, bool nonAddressedOnly,
                        const std::vector<unsigned char>& password);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
