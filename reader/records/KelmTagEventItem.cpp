/*
 * Puts a tag event and its nested parts into their empty state. Each constructor runs its own
 * clear, so a new object and a cleared one hold the same values.
 */
#include "KelmTagEventItem.h"

namespace KELM {

TagEventItem::SectorDataBlocks::SectorDataBlocks() { clear(); }

void TagEventItem::SectorDataBlocks::clear() {
    data.clear();
    blockAddress = 0;
    blockSize = 0;
    blockCount = 0;
}

TagEventItem::SectorInput::SectorInput() { clear(); }

void TagEventItem::SectorInput::clear() {
    input = 0;
    inputExt = -1;
}

TagEventItem::SectorDirection::SectorDirection() { clear(); }

void TagEventItem::SectorDirection::clear() { value = -1; }

TagEventItem::TagEventItem() : eventWord(0) { clear(); }

void TagEventItem::clear() {
    TagItem::clear();
    // Has to follow TagItem::clear, which leaves the list without any entry.
    rssiItems.assign(1, RssiItem());
    dateTime.clear();
    for (SectorDataBlocks& blocks : dataBlocks) blocks.clear();
    input.clear();
    direction.clear();
    eventWord = 0;
}

}  // namespace KELM
