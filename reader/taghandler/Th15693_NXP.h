// Handler of NXP ISO 15693 transponders (IC manufacturer code 0x04) and base
// of the ICODE handlers. It also carries the course that every chip
// handler's custom command (reader command 0xB1) runs:
//   entry line (logapi or logtaghandler), resetErrors, the operation's
//   checks (-120 parameter, -105 address mode, nothing sent, no further
//   line), [0xB1][maker][code][mode byte and UID][parameters], the exchange
//   with the ISO error check, the result stored; an " ERROR" line
//   (logtaghandler or logerror) for a result other than 0, else an "OK" line
//   (logtaghandler); then the answer, where a too short one gives -104 with
//   the short-answer line (logpayload or logerror).
// Every result returned is the reader's last result.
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

class ThRequest;

class KELM_API ThIso15693_NXP : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0040000;
    static constexpr uint8_t kMakerCode = 0x04;
    // Reader command of a chip maker's ISO 15693 command.
    static constexpr uint8_t kCmdCustom = 0xB1;

    // The chip's password identifiers; the value goes into the request as
    // one byte (its low 8 bits).
    enum PasswordIdentifier : uint32_t {
        PasswordRead = 0x01,
        PasswordWrite = 0x02,
        PasswordPrivacy = 0x04,
        PasswordDestroy = 0x08,
        PasswordEasAfi = 0x10,
    };

    // Page protection status byte of protectPage (its low 8 bits are sent):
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
    // Where an operation writes its lines: its full signature and the line.
    struct LogSite {
        const char* signature;
        int line;
    };

    // "##" for each of count bytes, blank-separated: passwords in entry lines.
    static std::string maskedBytesLogString(size_t count);
    // "0x" and the value in lower-case hex without leading zeros.
    static std::string hexLogString(uint32_t value);

    // The entry line, its message built only when the line is written.
    bool entryLogOn() const;
    void logEntry(const LogSite& site, const std::string& message) const;
    // resetErrors, then the refusals of a custom command in this order:
    // the caller's parameter check (-120), non-addressed mode when refused
    // (-105), a state that cannot be addressed (-120). 0 to go on, else the
    // stored code.
    int beginCustomCommand(bool parametersValid, bool refusesNonAddressed);
    // A new request [0xB1][maker][code], the mode byte of option 0 and the
    // UID; the caller appends the parameters.
    ThRequest startCustomRequest(uint8_t maker, uint8_t code) const;
    // The exchange and its line: the stored result of
    // transceiveAndCheckIsoError, 0 with the "OK" line written.
    int exchangeCustomCommand(const LogSite& site);
    // The exchange gave 0 but the answer is too short: -104 stored, with the
    // short-answer line when withLine.
    int shortAnswer(const LogSite& site, bool withLine);
    // The " ERROR" line of the stored result.
    void logError(const LogSite& site) const;
    void logOk(const LogSite& site) const;

    std::string makerPrefix() const;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
