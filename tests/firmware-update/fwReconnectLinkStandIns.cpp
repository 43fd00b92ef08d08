// Stand-ins for two operations of the worker's reader handling, which the
// reconnects call, so that their tests link on their own. This file is
// removed once the worker's reader handling is linked into the engine.
#include "FwUpdateClock.h"
#include "FwUpdateThread.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

void FwUpdateThread::changeReceiveTimeout(int ms) {
    if (ms <= 0 || readerModule == nullptr) return;
    if (savedReceiveTimeout < 1) savedReceiveTimeout = readerModule->receiveTimeout();
    readerModule->setReceiveTimeout(ms);
}

void FwUpdateThread::delayMilliSec(int ms) { FwUpdateClock::sleepFor(ms); }

}  // namespace Internal
}  // namespace KELM
