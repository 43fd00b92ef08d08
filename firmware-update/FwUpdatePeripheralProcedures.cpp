// Not built yet: every procedure here refuses with -416, so that no run reports
// an update that did not happen.
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"

namespace KELM {
namespace Internal {

int FwUpdateThread::updateBCE_Wendracompact_xT(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateExtWLAN_Wendracompact(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateExtWLAN_SNK880(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateLEDC_BV6100_B(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updatePCC_BV6100_B(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateLEDC_BV8800_A(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updatePCC_BV8800_A(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }

}  // namespace Internal
}  // namespace KELM
