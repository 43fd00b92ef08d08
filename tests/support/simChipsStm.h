// Chip state of STMicroelectronics ISO 15693 transponders in the simulated
// reader's field (Iso15693Tag::stm), for their custom commands (0xB1, maker
// code 0x02) and, on an ST25DV, their raw frames in the transparent
// command (0xBF). simCmdStm.cpp does the commands.
#ifndef KELM_SIM_CHIPS_STM_H
#define KELM_SIM_CHIPS_STM_H

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "simTypes.h"

namespace sim {

struct StmChip {
    // An ST25DV: registers, GPO, mailbox and 8-byte passwords 0 to 3, by
    // custom command and raw frame. Otherwise an LRI or M24LR chip: kill
    // code, numbered passwords, locks and the M24LRxxE-R configuration.
    bool st25dv = false;

    // Kill code (A6 kills the chip when it matches; B1 with number 0 writes
    // it) and the passwords by number, in the order the host gives them.
    Bytes killCode{0x00, 0x00, 0x00, 0x00};
    std::map<uint8_t, Bytes> passwords;
    std::set<uint8_t> presented;  // numbers presented with their right password
    // Lock command B2 by (selector, number): 0x80 the kill code, 0x01 a
    // memory area, 0x81 a password, 0x02 a sector; the protect status.
    // A locked kill code or password refuses its write (ISO error 0x12).
    std::map<std::pair<uint8_t, uint8_t>, uint8_t> locks;

    // M24LRxxE-R: A0 answers cfg, A1 sets ehCfg (0 to 7), A2 sets ehEnabled,
    // A3 answers ehEnabled as 1 or 0, A4 sets doCfg (0x08 or 0x00).
    uint8_t cfg = 0x00;
    uint8_t ehCfg = 0x00;
    bool ehEnabled = false;
    uint8_t doCfg = 0x00;

    // ST25DV: A0/A1 configuration registers, AD/AE dynamic registers, A9
    // the GPO value, AA to AC the mailbox (1 to 256 bytes, empty: none).
    std::array<uint8_t, 16> registers{};
    std::array<uint8_t, 16> dynRegisters{};
    uint8_t gpo = 0x00;
    Bytes mailbox;

    // By command code, answered in place of doing the command until erased:
    // the bytes behind 0xB1 ([status][data]) of a custom command; the whole
    // raw answer frame (flags, data, CRC, as given) of a raw frame.
    std::map<uint8_t, Bytes> scripted;
    std::map<uint8_t, Bytes> scriptedRaw;
};

}  // namespace sim

#endif
