// Not built yet: every procedure here refuses with -416, so that no run reports
// an update that did not happen.
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"

namespace KELM {
namespace Internal {

int FwUpdateThread::updateRFC_TAVO(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_TAVO13(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_TAVO23(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_Wendracompact(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_DWx640(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_BVx4400(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_BV6100_B(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_JE71(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_SNKx530(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_SNK880(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateRFC_HFMUX_K9(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }

}  // namespace Internal
}  // namespace KELM
