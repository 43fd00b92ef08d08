#include "GroupAsync.h"

namespace KELM {

Async::Async() = default;
Async::~Async() = default;

}  // namespace KELM
