// Options of an inventory (reader command 0xB0 0x01).
#ifndef KELM_INV_PARAM_H
#define KELM_INV_PARAM_H

#include <cstdint>
#include <vector>

#include "kelmExport.h"

namespace KELM {

class KELM_API InventoryParam {
public:
    static constexpr uint8_t kModeTypeList = 0x08;     // transponder-type list follows
    static constexpr uint8_t kModeAntenna = 0x10;      // antenna byte follows
    static constexpr uint8_t kModeResponseTime = 0x40; // response-time byte follows
    static constexpr uint8_t kModeMore = 0x80;         // request for more data

    // autoMore 1: the inventory drives the more-data bit itself.
    InventoryParam();
    // autoMore 0: the mode byte goes out unchanged, once.
    explicit InventoryParam(uint8_t mode);
    ~InventoryParam();

    // Back to the default state, also after construction with a mode.
    void clear();
    void setMode(uint8_t bits, bool on);
    // A non-zero mask selects antennas and drops a response time.
    void setAntennas(uint8_t mask);
    // A time of 1 ms or more is sent and drops an antenna selection.
    void setResponseTime(int ms);
    // At most two types; false, with nothing changed, for a third.
    bool addTransponderType(int type);

    uint8_t autoMore;
    uint8_t mode;
    uint8_t antennaMask;
    int32_t responseTime;  // ms, -1 for none
    std::vector<int32_t> transponderTypes;
};

}  // namespace KELM

#endif
