#include "GroupTagEvent.h"

namespace KELM {

TagEvent::TagEvent() = default;
TagEvent::~TagEvent() = default;

}  // namespace KELM
