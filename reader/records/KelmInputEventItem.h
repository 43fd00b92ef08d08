// One event of the reader's digital inputs.
#ifndef KELM_INPUT_EVENT_ITEM_H
#define KELM_INPUT_EVENT_ITEM_H

#include <cstdint>

#include "KelmDateTime.h"
#include "kelmExport.h"

namespace KELM {

class KELM_API InputEventItem {
public:
    InputEventItem();
    void clear();
    // Either word not 0; the time stamp plays no part.
    bool isValid() const;

    DateTime dateTime;     // set when the reader sent a time stamp
    uint32_t inputChange;  // inputs that changed
    uint32_t inputState;   // state of the inputs
};

}  // namespace KELM

#endif
