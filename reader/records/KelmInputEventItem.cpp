/*
 * Starts each event through clear(), so a new item is not valid until a word is filled.
 */
#include "KelmInputEventItem.h"

namespace KELM {

InputEventItem::InputEventItem() { clear(); }

void InputEventItem::clear() {
    dateTime.clear();
    inputChange = 0;
    inputState = 0;
}

bool InputEventItem::isValid() const { return inputChange != 0 || inputState != 0; }

}  // namespace KELM
