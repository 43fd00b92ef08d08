// The update run: its frame of messages, the update log and the clean-up
// around the dispatch. The dispatch is not built yet: invokeUpdate refuses
// with -416, so that no run reports success.
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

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
    const int r = invokeUpdate(this);
    if (r != 0) setError(r);
    restoreReceiveTimeout();
    postMessage(FwUpdateMessenger::event(FwMsgId::UpdateFinished));
    if (logging) {
        stopLogging();
        if (lastErrorCode() != 0) renameToErrLogFile();
    }
    updateFile.clear();
    running = false;
}

int FwUpdateThread::invokeUpdate(FwUpdateThread*) { return FwErr::UnsupportedReaderType; }

}  // namespace Internal
}  // namespace KELM
