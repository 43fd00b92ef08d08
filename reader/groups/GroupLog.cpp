#include "GroupLog.h"

namespace KELM {

Log::Log() = default;
Log::~Log() = default;

}  // namespace KELM
