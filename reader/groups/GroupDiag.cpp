#include "GroupDiag.h"

namespace KELM {

Diagnostic::Diagnostic() = default;
Diagnostic::~Diagnostic() = default;

}  // namespace KELM
