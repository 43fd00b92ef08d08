/*
 * Keeps the mode byte of an inventory in step with its optional fields: setting an antenna mask, a
 * response time or a transponder type also sets the matching mode bit. Antennas and response time
 * exclude each other, so the one set last wins.
 */
#include "KelmInvParam.h"

namespace KELM {

InventoryParam::InventoryParam() { clear(); }

InventoryParam::InventoryParam(uint8_t mode_) {
    clear();
    autoMore = 0;
    mode = mode_;
}

InventoryParam::~InventoryParam() = default;

void InventoryParam::clear() {
    autoMore = 1;
    mode = 0;
    antennaMask = 0;
    responseTime = -1;
    transponderTypes.clear();
}

void InventoryParam::setMode(uint8_t bits, bool on) {
    mode = on ? static_cast<uint8_t>(mode | bits) : static_cast<uint8_t>(mode & ~bits);
}

void InventoryParam::setAntennas(uint8_t mask) {
    antennaMask = mask;
    if (mask != 0) {
        setMode(kModeAntenna, true);
        setMode(kModeResponseTime, false);
        responseTime = -1;
    } else {
        setMode(kModeAntenna, false);
    }
}

void InventoryParam::setResponseTime(int ms) {
    responseTime = ms;
    if (ms >= 1) {
        setMode(kModeResponseTime, true);
        setMode(kModeAntenna, false);
        antennaMask = 0;
    } else {
        // A time below 1 is still stored, but only its own bit goes; an antenna selection made
        // earlier stays.
        setMode(kModeResponseTime, false);
    }
}

bool InventoryParam::addTransponderType(int type) {
    if (transponderTypes.size() >= 2) return false;
    transponderTypes.push_back(type);
    setMode(kModeTypeList, true);
    return true;
}

}  // namespace KELM
