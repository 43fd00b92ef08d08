#include "GroupConfig.h"

namespace KELM {

Config::Config() = default;

Config::~Config() = default;

}  // namespace KELM
