// The tag-event layout that an application hands to the tag-event group to
// change what the reader puts into each tag event (command 0x3A).
#ifndef KELM_TAG_EVENT_LAYOUT_H
#define KELM_TAG_EVENT_LAYOUT_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

class KELM_API TagEventLayout {
public:
    TagEventLayout() : flags(0) {}
    explicit TagEventLayout(uint32_t layoutFlags) : flags(layoutFlags) {}

    // The layout word, sent whole and big-endian in command 0x3A.
    uint32_t flags;
};

}  // namespace KELM

#endif
