#include "GroupBrm.h"

namespace KELM {

Brm::Brm() = default;
Brm::~Brm() = default;

}  // namespace KELM
