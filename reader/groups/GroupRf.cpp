#include "GroupRf.h"

namespace KELM {

Rf::Rf() = default;
Rf::~Rf() = default;

}  // namespace KELM
