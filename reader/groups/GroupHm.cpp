#include "GroupHm.h"

namespace KELM {

Hm::Hm() = default;
Hm::~Hm() = default;

}  // namespace KELM
