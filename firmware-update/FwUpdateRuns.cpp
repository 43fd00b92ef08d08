// The frames of the verify and update runs: their messages, the update log
// and the clean-up. No controller procedure exists yet, so each frame
// records -416 in place of its checks or dispatch and no run succeeds.
#include "FwUpdateThread.h"

#include "FwUpdateResult.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

void FwUpdateThread::threadVerify() {
    running = true;
    stopLogging();
    postMessage(FwUpdateMessenger::event(FwMsgId::VerifyStarted));
    setError(FwErr::UnsupportedReaderType);
    restoreReceiveTimeout();
    postMessage(FwUpdateMessenger::event(FwMsgId::VerifyFinished));
    updateFile.clear();
    running = false;
}

void FwUpdateThread::threadUpdate() {
    running = true;
    connector = readerModule->currentConnector();
    readerInfo = readerModule->info();
    {
        std::lock_guard<std::mutex> guard(resultLock);
        logFile.clear();
    }
    const bool logging = logEnabled.load();
    if (logging) startLogging();
    postMessage(FwUpdateMessenger::event(FwMsgId::UpdateStarted));
    writeLogMessage("Connector = " + connector.connectorToString());
    setError(FwErr::UnsupportedReaderType);
    restoreReceiveTimeout();
    postMessage(FwUpdateMessenger::event(FwMsgId::UpdateFinished));
    if (logging) {
        stopLogging();
        renameToErrLogFile();  // the run failed
    }
    updateFile.clear();
    running = false;
}

}  // namespace Internal
}  // namespace KELM
