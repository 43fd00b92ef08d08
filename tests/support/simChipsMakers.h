// Chip state of EM Microelectronic, Fujitsu, Infineon and Texas Instruments
// ISO 15693 transponders in the simulated reader's field (Iso15693Tag::
// makerChip), for their custom commands (0xB1 with the maker's IC
// manufacturer code, one file per maker: simCmdEm.cpp, simCmdFujitsu.cpp,
// simCmdInfineon.cpp, simCmdTi.cpp).
//
// A transponder answers the custom commands of the maker in its UID byte 1
// when it has a MakerChip of a kind of that maker; the chip's block memory
// is the transponder's blocks (Iso15693Tag::blocks, with their lock flags as
// security status, and Iso15693Tag::blockSize), kept in host order and
// carried on the wire unreversed by these commands.
#ifndef KELM_SIM_CHIPS_MAKERS_H
#define KELM_SIM_CHIPS_MAKERS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "simTypes.h"

namespace sim {

struct MakerChip {
    enum class Kind {
        Em4034,     // EM Microelectronic: 0xE4 login, 0xA0 toggle EAS
        Mb89r1xx,   // Fujitsu: 0xA0 EAS, 0xA1 write EAS bit, 0xA2 refresh, 0xA6 kill
        Myd,        // Infineon: 0x10 read, 0x30 write, 0x90 write byte
        MydLight,   // Infineon: the same and 0xAB advanced quiet bit
        TagItPlus,  // Texas Instruments: 0xA2 write 2 blocks, 0xA3 lock 2 blocks
        TagItPro,   // Texas Instruments: 0xA4 kill, 0xA5 write single block with password
    };
    Kind kind = Kind::Em4034;
    // The IC manufacturer code whose custom commands the kind answers.
    uint8_t maker() const {
        switch (kind) {
        case Kind::Em4034: return 0x16;
        case Kind::Mb89r1xx: return 0x08;
        case Kind::Myd:
        case Kind::MydLight: return 0x05;
        default: return 0x07;
        }
    }

    // EM4034 and Tag-it HF-I Pro: the chip's 4-byte password. A wrong one
    // is refused with ISO error 0x0F.
    Bytes password{0x00, 0x00, 0x00, 0x00};
    // EM4034: set by a login with the password; the EAS toggles only then.
    bool loggedIn = false;
    unsigned logins = 0;  // logins that passed
    // EM4034 (toggled) and MB89R1xx (written): the EAS state. The MB89R1xx
    // EAS command answers 0x00 while it is set, else no transponder (0x01).
    bool eas = false;
    // MB89R1xx refreshes done.
    unsigned refreshes = 0;
    // my-d: the byte writes done, as (first block, number of blocks).
    std::vector<std::pair<uint8_t, uint8_t>> byteWrites;
    // my-d light: the advanced quiet bit.
    bool advancedQuiet = false;

    // By custom command code: the status and data answered behind 0xB1 in
    // place of doing the command, until erased (empty: the bare command byte).
    std::map<uint8_t, Bytes> scripted;
    // The scripted answer [0xB1][status][data] of a code, if one is set.
    std::optional<Bytes> scriptedAnswer(uint8_t code) const {
        const auto it = scripted.find(code);
        if (it == scripted.end()) return std::nullopt;
        Bytes out;  // byte by byte: GCC 12 warns falsely on an insert behind a short initialiser
        out.reserve(1 + it->second.size());
        out.push_back(0xB1);
        for (uint8_t b : it->second) out.push_back(b);
        return out;
    }
};

}  // namespace sim

#endif
