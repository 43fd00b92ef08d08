// Internal to the EPC Class 1 Gen 2 handler: what its operation files share
// (command codes, limits, the texts of the log lines and the end of an
// operation).
#ifndef KELM_TH_EPC_C1G2_COMMON_H
#define KELM_TH_EPC_C1G2_COMMON_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ThBaseOperation.h"
#include "ThEpcC1G2.h"
#include "zkLoggerBase.h"

namespace KELM {
namespace TagHandler {
namespace EpcC1G2 {

constexpr uint8_t kCmdBlocks = 0xB0;
constexpr uint8_t kCmdFamily = 0xB3;

constexpr uint8_t kCodeReadBlocks = 0x23;
constexpr uint8_t kCodeWriteBlocks = 0x24;
constexpr uint8_t kCodeKill = 0x18;
constexpr uint8_t kCodeLock = 0x22;
constexpr uint8_t kCodeSelect = 0x0A;
constexpr uint8_t kCodeBlockPermalock = 0x25;
constexpr uint8_t kCodeReadPermalockStatus = 0x26;
constexpr uint8_t kCodeUntraceable = 0x30;
constexpr uint8_t kCodeAuthenticate = 0x31;
constexpr uint8_t kCodeChallenge = 0x32;
constexpr uint8_t kCodeReadBuffer = 0x33;

// Address-mode base values.
constexpr uint8_t kModeNone = 0x00;
constexpr uint8_t kModeOptionByte = 0x20;  // an option (bank) byte follows
constexpr uint8_t kModeWholeBank = 0x40;
constexpr uint8_t kModeContinuation = 0x80;
constexpr uint8_t kModeKill = 0x08;

// Bit of the bank or option byte announcing a password block.
constexpr uint8_t kOptPassword = 0x80;

constexpr size_t kMaxWordAddress = 0xFFFF;
constexpr size_t kMaxCount = 0xFF;
constexpr size_t kMaxPassword = 0xFF;
constexpr size_t kMaxValue16 = 0xFFFF;

inline uint8_t bankByte(ThEpcClass1Gen2::Bank bank) { return static_cast<uint8_t>(bank); }
// A bank number shares its byte with the password flag (bit 7) in the bank,
// permalock and permalock status requests: a number that reaches the flag
// would announce a password.
inline bool bankFits(ThEpcClass1Gen2::Bank bank) { return (bankByte(bank) & kOptPassword) == 0; }

// Byte data of the log lines: upper-case hex pairs separated by blanks.
inline std::string bytesText(const std::vector<uint8_t>& bytes) { return ZkLoggerBase::byteArrayLogString(bytes); }

// A secret in the log lines: "##" for each byte, separated by blanks.
inline std::string maskedText(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += i == 0 ? "##" : " ##";
    return text;
}
inline std::string maskedText(const std::vector<uint8_t>& secret) { return maskedText(secret.size()); }

// Data of a bank whose words are passwords is masked like them.
inline std::string bankDataText(ThEpcClass1Gen2::Bank bank, const std::vector<uint8_t>& data) {
    return bank == ThEpcClass1Gen2::Bank::Reserved ? maskedText(data) : bytesText(data);
}

// "0x" and the value in lower-case hex without leading zeros.
struct Hex {
    unsigned int value;
};
inline std::ostream& operator<<(std::ostream& out, Hex h) {
    const std::ios_base::fmtflags flags = out.flags();
    out << "0x" << std::hex << std::nouppercase << h.value;
    out.flags(flags);
    return out;
}

}  // namespace EpcC1G2
}  // namespace TagHandler
}  // namespace KELM

// Stores result as the reader's last result, writes the success line with
// okMessage or the error line with the reader's text of the result, and
// returns the result from the operation. A macro, so that the lines name the
// operation.
#define KELM_EPC_FINISH(result, okMessage)       \
    do {                                         \
        const int finished_ = setLastError(result); \
        if (finished_ == 0) {                    \
            KELM_TH_LOG_OK(okMessage);           \
        } else {                                 \
            KELM_TH_LOG_ERROR();                 \
        }                                        \
        return finished_;                        \
    } while (0)

#endif
