#include "GroupKeyMng.h"

namespace KELM {

KeyManagement::KeyManagement() = default;
KeyManagement::~KeyManagement() = default;

}  // namespace KELM
