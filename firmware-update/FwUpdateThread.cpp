#include "FwUpdateThread.h"

#include "FwUpdateResult.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

FwUpdateThread::FwUpdateThread(ReaderModule* readerModule_)
    : readerModule(readerModule_), payload(std::make_unique<Payload::PlFwUpd>(readerModule_)) {}

FwUpdateThread::~FwUpdateThread() {
    wait();
    messenger.stop();
}

int FwUpdateThread::wait() {
    std::lock_guard<std::mutex> guard(workerLock);
    if (!worker) return 0;
    if (worker->joinable()) worker->join();
    worker.reset();
    return lastErrorCode();
}

int FwUpdateThread::lastErrorCode() const {
    std::lock_guard<std::mutex> guard(resultLock);
    return lastError;
}

std::string FwUpdateThread::lastErrorMessage() const {
    std::lock_guard<std::mutex> guard(resultLock);
    return lastErrorText;
}

std::string FwUpdateThread::lastLogFile() const {
    std::lock_guard<std::mutex> guard(resultLock);
    return logFile;
}

void FwUpdateThread::setLogOptions(bool enable, const std::string& directory) {
    std::lock_guard<std::mutex> start(startLock);
    if (running.load()) return;
    std::lock_guard<std::mutex> guard(resultLock);
    logEnabled = enable;
    logDirectory = directory;
}

int FwUpdateThread::startMessenger(IFwUpdateListener* listener) {
    if (listener == nullptr) return setError(FwErr::InvalidNullPointer);
    const int r = messenger.start(listener);
    return r == 0 ? 0 : setError(r);
}

int FwUpdateThread::setError(int code) {
    const std::string text = FwUpdateResult::text(code, readerModule, &FwUpdateFile::errorText);
    {
        std::lock_guard<std::mutex> guard(resultLock);
        lastError = code;
        lastErrorText = text;
    }
    postMessage(FwUpdateMessenger::error(code, text));
    return code;
}

void FwUpdateThread::writeLogMessage(const std::string& text) {
    if (logEnabled.load() && readerModule != nullptr) readerModule->log.appendLogMessage(text);
}

void FwUpdateThread::postMessage(const FwUpdateMessage& message) {
    messenger.postMessage(message, [this](const std::string& line) { writeLogMessage(line); });
}

void FwUpdateThread::onTryDetect(Connector tried) { postMessage(FwUpdateMessenger::info(tried.connectorToString())); }

unsigned FwUpdateThread::readerType() const {
    return static_cast<unsigned>(readerInfo.rfcFw.readerAssembly) * 256u + readerInfo.rfcFw.readerTypeLow;
}

}  // namespace Internal
}  // namespace KELM
