// ISO 15693 custom commands (0xB1) of the makers other than NXP, and raw
// ISO 15693 frames (0xBF) of STMicroelectronics chips, as the simulated
// reader answers them. simCmdIcode.cpp hands every 0xB1 request whose maker
// code is not NXP's to otherMakerCustom, which picks the maker's file:
//   0x16 EM Microelectronic  simCmdEm.cpp
//   0x08 Fujitsu             simCmdFujitsu.cpp
//   0x05 Infineon            simCmdInfineon.cpp
//   0x07 Texas Instruments   simCmdTi.cpp
//   0x02 STMicroelectronics  simCmdStm.cpp
// any other maker: status 0x86.
//
// Request [0xB1][maker][code][mode][UID][parameters]: mode bits 0 to 2 give
// the address mode (0 the first transponder that is neither quiet nor
// killed, 1 addressed by the UID, 2 the selected one); bit 0x10 announces a
// UID length byte. Answers [0xB1][status][data].
#ifndef KELM_SIM_CUSTOM15693_H
#define KELM_SIM_CUSTOM15693_H

#include <cstdint>
#include <optional>

#include "simCommands.h"
#include "simTypes.h"

namespace sim {

namespace custom15693 {
constexpr uint8_t kCommand = 0xB1;
constexpr uint8_t kNoTransponder = 0x01;
constexpr uint8_t kIsoError = 0x95;

// [0xB1][status][data].
Bytes answer(uint8_t status, const Bytes& data = {});
// [0xB1][0x95][code].
Bytes isoError(uint8_t code);

// The transponder a request names and its parameters behind the UID.
struct Target {
    Iso15693Tag* tag = nullptr;
    Bytes params;
    std::optional<uint8_t> status;  // set: answer this status alone
};
// Resolves the address mode of p (a request of at least 4 bytes). status is
// set to 0x81 for a request cut short, 0x86 for an address mode not taken,
// 0x01 when no transponder fits or the one named is killed or has no chip
// for which hasChip holds.
Target target(TransponderField& field, const Bytes& p, bool (*hasChip)(const Iso15693Tag&));
}  // namespace custom15693

std::optional<Bytes> otherMakerCustom(ReaderState& state, const Request& request);

std::optional<Bytes> emCustom(ReaderState& state, const Request& request);
std::optional<Bytes> fujitsuCustom(ReaderState& state, const Request& request);
std::optional<Bytes> infineonCustom(ReaderState& state, const Request& request);
std::optional<Bytes> tiCustom(ReaderState& state, const Request& request);
std::optional<Bytes> stmCustom(ReaderState& state, const Request& request);

// A raw frame [flags][code][...][CRC] of the transparent command for an
// STMicroelectronics chip in the field: its answer frame, or none when no
// such chip takes the frame.
std::optional<Bytes> stmRawFrame(TransponderField& field, const Bytes& frame);

}  // namespace sim

#endif
