// Not built yet: every procedure here refuses with -416, so that no run reports
// an update that did not happen.
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"

namespace KELM {
namespace Internal {

int FwUpdateThread::updateBL_TAVO(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateBL_TAVO23(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateBL_Wendracompact(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateBL_BV6100_B(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateBL_DWx640(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateBL_SNK880(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateFPGA_BV6100_B(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateFPGA_BVT9900(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateACC_BVT9900(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateACC_GTR44_MP(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }
int FwUpdateThread::updateFILE(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }

}  // namespace Internal
}  // namespace KELM
