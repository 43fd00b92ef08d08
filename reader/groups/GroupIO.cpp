#include "GroupIO.h"

namespace KELM {

IO::IO() = default;
IO::~IO() = default;

}  // namespace KELM
