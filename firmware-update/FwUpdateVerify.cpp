// The verify run: checks an update file against the reader without writing
// anything. The checks are not built yet: verifyFile refuses with -416, so
// that no verification passes.
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

void FwUpdateThread::threadVerify() {
    running = true;
    stopLogging();
    postMessage(FwUpdateMessenger::event(FwMsgId::VerifyStarted));
    const int r = verifyFile(this);
    if (r != 0) setError(r);
    restoreReceiveTimeout();
    postMessage(FwUpdateMessenger::event(FwMsgId::VerifyFinished));
    updateFile.clear();
    running = false;
}

int FwUpdateThread::verifyFile(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }

void FwUpdateThread::postCpuManufacturerIdMismatch(int, int) {}
void FwUpdateThread::postCpuChipTypeIdMismatch(int, int) {}
void FwUpdateThread::postCpuRevisionCodeMismatch(int, int) {}
void FwUpdateThread::postCpuFlashSizeMismatch(unsigned long, unsigned long) {}
void FwUpdateThread::postUnsupportedReaderTypeForControllerType(unsigned int, unsigned int) {}

int FwUpdateThread::verifyResult(std::string& result, std::string& problems, std::string& summary) {
    result = "Ok";
    problems.clear();
    summary.clear();
    return FwErr::NoVerifyResult;
}

}  // namespace Internal
}  // namespace KELM
