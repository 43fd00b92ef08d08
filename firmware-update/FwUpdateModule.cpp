// The public face of the update engine: every call goes to the worker.
#include "FwUpdateModule.h"

#include "FwUpdateThread.h"
#include "zkLibVersion.h"

namespace KELM {

// The module creates its worker here and keeps it in a plain pointer until the destructor. The
// other methods use that pointer without a null test, so it must stay set for the module's whole
// life.
FwUpdateModule::FwUpdateModule(ReaderModule* readerModule) : thread(new Internal::FwUpdateThread(readerModule)) {}

// Frees the worker, so no other call on this module may still be running or follow.
FwUpdateModule::~FwUpdateModule() { delete thread; }

std::string FwUpdateModule::libVersion() { return ZkLibVersion(10, 1, 0, "").toString(2); }

// Code and text are fetched by separate worker calls; nothing here ties the text to a code read
// earlier.
int FwUpdateModule::lastError() const { return thread->lastErrorCode(); }
std::string FwUpdateModule::lastErrorText() const { return thread->lastErrorMessage(); }

void FwUpdateModule::setLogOptions(bool enable, const std::string& directory) {
    thread->setLogOptions(enable, directory);
}
std::string FwUpdateModule::lastLogFile() const { return thread->lastLogFile(); }

int FwUpdateModule::startMessenger(IFwUpdateListener* listener) { return thread->startMessenger(listener); }
void FwUpdateModule::stopMessenger() { thread->stopMessenger(); }
void FwUpdateModule::clearMessages() { thread->clearMessages(); }
// Callers that poll should test for type 0 to detect an empty queue, not for empty text: packet
// progress carries no text either.
FwUpdateMessage FwUpdateModule::popMessage() { return thread->popMessage(); }

int FwUpdateModule::startConnect(const Connector& connector) { return thread->startConnect(connector); }
int FwUpdateModule::startDetectSerial(const DetectorSerial& detector) { return thread->startDetectSerial(detector); }
int FwUpdateModule::startVerify(const std::string& path) { return thread->startVerify(path); }
int FwUpdateModule::startUpdate(const std::string& path) { return thread->startUpdate(path); }
int FwUpdateModule::waitOnThread() { return thread->wait(); }
bool FwUpdateModule::isRunning() const { return thread->isRunning(); }
// The strings are passed on by reference and not cleared here, so their content after any return
// is whatever the worker left.
int FwUpdateModule::verifyResult(std::string& result, std::string& problems, std::string& summary) {
    return thread->verifyResult(result, problems, summary);
}

}  // namespace KELM
