// A reader around the update of its RF controller (destination 3 of the
// firmware commands, or the one the behaviour names), for the tests of the
// update procedures: the version its firmware record shows after the reset
// of that destination, a button on input bit 0 pressed after some input
// reads, and an EEPROM error that a
// soft reset clears (or not).
//
// It works over the firmware, control, configuration-page and diagnostic
// commands of the simulated reader: register it after them with
// SimReader::addCommands(script.family()).
#ifndef KELM_SIM_RFC_UPDATE_H
#define KELM_SIM_RFC_UPDATE_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "simCommands.h"

namespace sim {

struct RfcUpdateBehaviour {
    // Major, minor and patch of the RF-controller firmware (information mode
    // 0x00, identification) from the reset of the destination below on.
    std::optional<std::array<uint8_t, 3>> versionAfterReset;
    // The destination that stands for the RF controller above: 3, or 1 for
    // reader types 44 and 94, whose RF-controller firmware is their FPGA's.
    uint8_t destination = 3;
    // The input read (0x74) from which on input bit 0 is set: 1 the first
    // read; 0 never.
    unsigned pressAtRead = 0;
    // While the EEPROM error lasts, configuration page reads (0x80, 0x8A)
    // and, with inputsShowError, input reads answer 0x10 "EEPROM Error", and
    // diagnostic mode 0x04 has its EEPROM flag set (bit 0 of flags 0 to 7,
    // its second byte; the mode is created when the reader lacks it).
    bool eepromError = false;
    bool eepromErrorAfterReset = false;  // the error begins with the reset of destination 3
    bool inputsShowError = false;
    bool softResetClears = true;  // a soft reset (0x63) ends the error

    // Packet writes to destination 3, counted from 1 over every upload,
    // that are answered 0x0E instead of stored; the next failingActivations
    // activations of destination 3 are answered 0x0E likewise.
    std::set<unsigned> failingWrites;
    unsigned failingActivations = 0;

    unsigned inputReads = 0;   // every 0x74
    unsigned packetWrites = 0; // to destination 3
};

class RfcUpdateReader {
public:
    RfcUpdateReader();
    RfcUpdateBehaviour get() const;
    void set(const std::function<void(RfcUpdateBehaviour&)>& change);
    // The handlers, over the simulated reader's own ones.
    Family family() const;

private:
    struct Store {
        mutable std::mutex mutex;  // a leaf, taken inside the reader state's lock
        RfcUpdateBehaviour behaviour;
    };
    std::shared_ptr<Store> store_;
};

}  // namespace sim

#endif
