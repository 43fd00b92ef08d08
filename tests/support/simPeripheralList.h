// The peripherals on the bus behind the simulated reader: reader-information
// mode 0x61 lists them as a count byte and, per device, its device type
// (1 and 4 people counter, 2 external I/O board, 3 LED controller) and bus
// address; each becomes a device of its own that 0x9F reaches.
#ifndef KELM_SIM_PERIPHERAL_LIST_H
#define KELM_SIM_PERIPHERAL_LIST_H

#include <cstdint>
#include <vector>

#include "simReaderState.h"

namespace sim {

struct PeripheralEntry {
    uint8_t deviceType;
    uint8_t busAddress;
};

inline void setPeripheralList(ReaderState& state, const std::vector<PeripheralEntry>& list) {
    Bytes mode{static_cast<uint8_t>(list.size())};
    for (const PeripheralEntry& e : list) {
        mode.push_back(e.deviceType);
        mode.push_back(e.busAddress);
        state.firmware.peripherals[e.busAddress];
    }
    state.infoModes[0x61] = mode;
}

}  // namespace sim

#endif
