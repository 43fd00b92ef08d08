/*
 * Defines the cleared state of a buffered read record and its sectors. Each constructor just calls
 * its own clear, so a new object and a reused one start out equal, and a field added later must be
 * reset there.
 */
#include "KelmBrmItem.h"

#include <cstring>

#include "zkHelper.h"

namespace KELM {

BrmItem::SectorDataBlocks::SectorDataBlocks() { clear(); }

void BrmItem::SectorDataBlocks::clear() {
    data.clear();
    blockSize = 0;
    blockCount = 0;
}

BrmItem::SectorAntennas::SectorAntennas() { clear(); }

void BrmItem::SectorAntennas::clear() {
    antenna = 0;
    extWord = 0;
    // -1 is no byte value, so an absent byte stays distinct from a sent 0.
    extByte1 = -1;
    extByte2 = -1;
}

BrmItem::SectorInput::SectorInput() { clear(); }

void BrmItem::SectorInput::clear() {
    input = 0;
    inputExt = -1;
}

BrmItem::SectorMac::SectorMac() { clear(); }

void BrmItem::SectorMac::clear() { std::memset(address, 0, sizeof(address)); }

// The all-zero address that clear leaves counts as no address.
bool BrmItem::SectorMac::isValid() const {
    for (uint8_t b : address)
        if (b != 0) return true;
    return false;
}

bool BrmItem::SectorMac::isVarqMacAddress() const { return ZkHelper::isVarqMacAddress(address); }

std::string BrmItem::SectorMac::toString() const { return ZkHelper::macAddressToString(address); }

BrmItem::SectorScannerId::SectorScannerId() { clear(); }

void BrmItem::SectorScannerId::clear() {
    idType = -1;
    id.clear();
}

BrmItem::SectorDirection::SectorDirection() { clear(); }

void BrmItem::SectorDirection::clear() { value = -1; }

BrmItem::BrmItem() { clear(); }

void BrmItem::clear() {
    // The inherited transponder fields need this explicit call; without it a reused item would
    // keep those of the previous data set.
    TagItem::clear();
    dataBlocks.clear();
    dateTime.clear();
    antennas.clear();
    input.clear();
    mac.clear();
    scannerId.clear();
    direction.clear();
}

}  // namespace KELM
