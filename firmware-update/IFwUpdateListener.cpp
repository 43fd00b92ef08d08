// The listener's default body: a message it does not handle is consumed
// without effect.
#include "IFwUpdateListener.h"

namespace KELM {

void IFwUpdateListener::onNewFwUpdMessage(const FwUpdateMessage&) {}
IFwUpdateListener::~IFwUpdateListener() = default;

}  // namespace KELM
