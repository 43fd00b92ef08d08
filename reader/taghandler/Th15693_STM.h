// Handler of STMicroelectronics ISO 15693 transponders (IC manufacturer code
// 0x02) and base of the STMicroelectronics chip handlers. Its commands are
// the family's custom commands (reader command 0xB1, maker code 0x02): kill,
// the kill code and the numbered passwords.
//
// Results: 0 success, a reader status above 0 (0x95 ISO error with the ISO
// error byte as the reader's last ISO error), or an error below 0 (-120 a
// parameter refused, -105 an address mode refused; nothing is sent then);
// the same value is the reader's last result afterwards. Kill codes and
// passwords never reach a log line in clear and are wiped from the reader's
// request once it has been exchanged.
#ifndef KELM_TH15693_STM_H
#define KELM_TH15693_STM_H

#include <cstdint>
#include <string>
#include <vector>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0020000;
    static constexpr uint8_t kMakerCode = 0x02;

    // The chip's password numbers, sent as one byte without a range test.
    // Number 0 is the kill code of the LRI chips (the configuration password
    // of the ST25DV).
    enum PasswordNumber : uint8_t {
        PasswordKill = 0x00,
        Password0 = 0x00,
        Password1 = 0x01,
        Password2 = 0x02,
        Password3 = 0x03,
    };

    ThIso15693_STM(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM() override;

    // "ISO 15693 : STMicroelectronics SA" for every transponder.
    std::string transponderName() const override;

    // Kills the transponder with its 4-byte kill code; addressed mode only.
    int kill(const std::vector<uint8_t>& killCode);
    // Writes the 4-byte kill code (password number 0).
    int writeKill(const std::vector<uint8_t>& killCode);
    // Locks the kill code with the protect status.
    int lockKill(uint8_t protectStatus);
    // Writes or presents a password of 4 or 8 bytes.
    int writePassword(PasswordNumber passwordNumber, const std::vector<uint8_t>& password);
    int presentPassword(PasswordNumber passwordNumber, const std::vector<uint8_t>& password);

protected:
    // "ISO 15693 : " and the maker's name.
    static std::string makerPrefix();
    // The lock command (0xB2) [selector][number][status], in every address
    // mode; -120 with nothing sent when !valid.
    int lockCommand(const LogSite& site, bool valid, uint8_t selector, uint8_t number, uint8_t status);
    // An " ERROR" line (logtaghandler or logerror) with the message, for the
    // names that cannot be taken from the IDD.
    void logNameError(const LogSite& site, const std::string& message) const;
    // "Cannot extract chipId from IDD '...' (insufficient vector length)".
    std::string shortIddMessage() const;
    // The start of a password operation of the chips that take 4-byte
    // passwords alone: its own entry line, the errors reset, -120 (stored)
    // for a password of another length. 0 to go on.
    int fourBytePasswordEntry(const LogSite& site, PasswordNumber passwordNumber,
                              const std::vector<uint8_t>& password);

private:
    // The password write (0xB1) or presentation (0xB3): [number][password].
    int passwordCommand(const LogSite& site, uint8_t code, uint8_t number, const std::vector<uint8_t>& password,
                        bool valid);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
