// What the simulated reader keeps of its firmware update commands (see
// simCmdFirmware.cpp): the flash loader (0x55), the file-upload
// sub-commands of 0x0F per destination, device configuration resets (0x8C),
// people-counter values (0x77), and the peripherals that 0x9F reaches on the
// bus behind the reader, each a device of its own.
#ifndef KELM_SIM_FIRMWARE_H
#define KELM_SIM_FIRMWARE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "simTypes.h"

namespace sim {

// One destination (controller) of a device, as sub-commands 0x01 to 0x06 of
// 0x0F see it.
struct FirmwareDestination {
    // The activation (0x01) answer.
    uint16_t packetSize = 1024;      // largest packet data the device takes
    uint16_t receiveTimeout = 3000;  // ms
    // A status answered to a sub-command instead of doing it, by sub-command.
    std::map<uint8_t, uint8_t> status;

    unsigned activations = 0;
    Bytes lastActivation;  // the request bytes behind the sub-command byte
    unsigned deletes = 0;

    // The image received since the last activation or delete. Numbered
    // packets go to their place (number 1 first); a number seen before
    // replaces its packet, as a host repeats a packet whose answer it lost.
    // Packets numbered 0 are appended in arrival order.
    std::vector<Bytes> packets;
    bool complete = false;  // the packet with the last flag was the highest so far
    // A number beyond the next one, a packet after the last one, or a last
    // flag on a packet that is not the highest: the image cannot be flashed.
    bool broken = false;
    std::vector<uint8_t> flags;  // flag byte of every packet write, in arrival order

    unsigned resets = 0;          // 0x04, busy answers included
    unsigned resetBusyPolls = 0;  // this many more resets answer 0xFF (busy)
    unsigned readBusyPolls = 0;   // this many more reads (0x05) answer 0x0F "Reader is busy"
    Bytes readData;               // data of the read answer
    unsigned internalUpdates = 0;  // 0x06

    // The flashed bytes: every packet in order.
    Bytes flashed() const {
        Bytes out;
        for (const Bytes& p : packets) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

// The reader itself, or one peripheral behind it.
struct FirmwareDevice {
    std::map<uint8_t, FirmwareDestination> destinations;  // created on first use
    unsigned flashLoaderStarts = 0;                        // 0x55
    // Records of the versions answer (0x0F 0x00 0x0A): destination, major,
    // minor, patch, sent in this order, repeats included.
    std::vector<std::array<uint8_t, 4>> versions;
    std::array<uint32_t, 4> peopleCounter{{0, 0, 0, 0}};  // 0x77
    // Bytes behind 0x8C of every device configuration reset (first byte not
    // 0x02, which is the configuration pages' own form, or any 0x8C that
    // reaches a peripheral).
    std::vector<Bytes> configResets;
};

// A fault of the packet writes: at the at-th packet write (counted over
// every destination and device, repeated packets included, from 1).
struct PacketFault {
    enum class Kind {
        None,
        Silence,     // that write and every later one: nothing stored, nothing answered
        Close,       // that write: nothing stored, the connection closed instead of an answer
        Status,      // that write: nothing stored, answered with status
        LoseAnswer,  // that write: stored, but its answer never sent
        AnswerTwice, // that write: stored, and its answer sent again in front of the next answer
        // The write before that one: stored, and its answer sent again in
        // front of the answer to that write; that write: nothing stored,
        // answered with status. No answer is lost: the refusal comes second.
        RefuseBehindRepeat,
    };
    Kind kind = Kind::None;
    unsigned at = 0;
    uint8_t status = 0x0E;
};

struct FirmwareState {
    FirmwareDevice reader;
    // Peripherals by bus address. 0x9F to a bus address without one is
    // answered [9F][20] "External device communication error", as is an
    // inner frame that is not a whole advanced frame with a good CRC.
    std::map<uint8_t, FirmwareDevice> peripherals;
    // The three bytes between 0x9F and the inner frame, of every 0x9F.
    std::vector<std::array<uint8_t, 3>> piggybackHeads;
    // The peripheral's answer frames go out with their CRC spoilt.
    bool badAnswerCrc = false;

    PacketFault packetFault;
    unsigned packetWrites = 0;  // packet writes received, repeats included
};

}  // namespace sim

#endif
