/*
 * Runs one reader operation at a time on a worker thread and reports it through messages and a
 * result code. A start call claims the running flag, stores its argument and hands over to
 * startThread, which joins the previous thread and launches runMode with a fresh run record.
 * runMode carries out the operation and fills the record, through which wait gets the outcome even
 * after the thread object is gone. Locks nest as startLock before resultLock, and workerLock
 * before runLock before resultLock; errors and messages all pass through setError and postMessage.
 */
#include "FwUpdateThread.h"

#include <cstdio>
#include <system_error>

#include "FwUpdateResult.h"
#include "KelmAppLogParam.h"
#include "KelmDateTime.h"
#include "ReaderModule.h"
#include "zkHelper.h"

namespace KELM {
namespace Internal {

FwUpdateThread::FwUpdateThread(ReaderModule* readerModule_)
    : readerModule(readerModule_), payload(std::make_unique<Payload::PlFwUpd>(readerModule_)) {}

FwUpdateThread::~FwUpdateThread() {
    // The thread has to be joined before the members go: destroying a joinable std::thread ends
    // the program, and the run still posts to the messenger.
    wait();
    messenger.stop();
}

// ---- starting an operation ------------------------------------------------

int FwUpdateThread::startConnect(const Connector& c) {
    if (!claimStart()) return FwErr::OperationRunning;
    // Stored only after the claim, since the worker reads connector without a lock and a refused
    // start must not change it under a running operation.
    connector = c;
    return startThread(1);
}

int FwUpdateThread::startDetectSerial(const DetectorSerial& detector) {
    if (!claimStart()) return FwErr::OperationRunning;
    detectorSerial = detector;
    return startThread(2);
}

int FwUpdateThread::startVerify(const std::string& path) {
    if (!claimStart()) return FwErr::OperationRunning;
    // The path is only converted and stored; the start does not open the file.
    updateFilePath = ZkHelper::pathToNativeSeparators(path);
    return startThread(3);
}

int FwUpdateThread::startUpdate(const std::string& path) {
    if (!claimStart()) return FwErr::OperationRunning;
    updateFilePath = ZkHelper::pathToNativeSeparators(path);
    return startThread(4);
}

// The result is reset here, before running turns true, so that a start
// refused meanwhile by another thread records its -401 after the reset and
// keeps it past the end of the accepted operation.
bool FwUpdateThread::claimStart() {
    {
        // Test and set form one step under startLock; otherwise two callers could both see running
        // false and both be accepted.
        std::lock_guard<std::mutex> start(startLock);
        if (!running.load()) {
            {
                std::lock_guard<std::mutex> guard(resultLock);
                lastError = 0;
                lastErrorText.clear();
            }
            running = true;
            return true;
        }
    }
    // The refusal is also posted as an error message, so it can appear among the messages of the
    // operation that is running.
    setError(FwErr::OperationRunning);
    return false;
}

// Called with running claimed; every way out without a thread gives it back.
int FwUpdateThread::startThread(int mode) {
    // Without a reader module no thread is ever created, which is why the thread functions use
    // readerModule without testing it.
    if (readerModule == nullptr) {
        running = false;
        return setError(FwErr::NoReaderModule);
    }
    std::lock_guard<std::mutex> guard(workerLock);
    // Replacing a thread object that is still joinable would end the program. The join also comes
    // before the resets below, because the worker uses those fields without locks.
    releaseWorker();
    readerDiag.clear();
    destinationVersions.clear();
    savedReceiveTimeout = -1;
    validConfigPage = -1;
    // The four start calls pass 1 to 4; any other mode would fall through runMode's default and
    // end as a run that did nothing.
    if (mode < 1 || mode > 4) {
        running = false;
        return setError(FwErr::CannotCreateThread);
    }
    auto run = std::make_shared<RunRecord>();
    try {
        worker = std::make_unique<std::thread>(&FwUpdateThread::runMode, this, mode, run);
    } catch (const std::system_error&) {
        worker.reset();
        running = false;
        return setError(FwErr::CannotCreateThread);
    }
    // The thread may already have finished here. That does no harm: it has its own pointer to the
    // record, and ended stays set for whoever waits later.
    std::lock_guard<std::mutex> runGuard(runLock);
    currentRun = std::move(run);
    return 0;
}

void FwUpdateThread::runMode(int mode, std::shared_ptr<RunRecord> run) {
    switch (mode) {
    case 1: threadConnect(); break;
    case 2: threadDetectSerial(); break;
    case 3: threadVerify(); break;
    case 4: threadUpdate(); break;
    default: break;
    }
    {
        // lastErrorCode takes resultLock inside runLock, so runLock must not be requested by code
        // that holds resultLock.
        std::lock_guard<std::mutex> guard(runLock);
        run->result = lastErrorCode();
        run->messages = messenger.postedCount();
    }
    // Cleared before ended is set, so a caller returning from wait can start the next operation
    // without being refused for this one.
    running = false;
    {
        // Changing ended under runLock keeps a waiter from missing the wake-up between its test
        // and its sleep.
        std::lock_guard<std::mutex> guard(runLock);
        run->ended = true;
    }
    runEnded.notify_all();
}

// With workerLock held: joins the thread object held and forgets its run.
void FwUpdateThread::releaseWorker() {
    if (!worker) return;
    if (worker->joinable()) worker->join();
    worker.reset();
    // Taken only after the join: runMode needs runLock to finish, so holding it while joining
    // would deadlock.
    std::lock_guard<std::mutex> guard(runLock);
    currentRun.reset();
}

// ---- modes 1 and 2 ----------------------------------------------------------

void FwUpdateThread::threadConnect() {
    running = true;
    readerInfo.clear();
    stopLogging();
    postMessage(FwUpdateMessenger::event(FwMsgId::ConnectStarted));
    const int r = readerModule->connect(connector);
    // Success records nothing and relies on the 0 set by claimStart; the finished event follows
    // either outcome.
    if (r == 0) {
        postMessage(FwUpdateMessenger::info(FwUpdateMessenger::kConnectedText));
        readerInfo = readerModule->info();
    } else {
        setError(r);
    }
    postMessage(FwUpdateMessenger::event(FwMsgId::ConnectFinished));
}

// The reader module calls onTryDetect on the communication library's
// thread for every setting it tries, while this thread waits in detectSerial.
void FwUpdateThread::threadDetectSerial() {
    running = true;
    // Cleared first, so a failed detection leaves neither the connector nor the information of an
    // earlier reader behind.
    connector.clear();
    readerInfo.clear();
    stopLogging();
    postMessage(FwUpdateMessenger::event(FwMsgId::DetectSerialStarted));
    const int r = readerModule->detectSerial(detectorSerial, this);
    if (r == 0) {
        postMessage(FwUpdateMessenger::info(FwUpdateMessenger::kConnectedText));
        connector = readerModule->currentConnector();
        readerInfo = readerModule->info();
    } else {
        setError(r);
    }
    postMessage(FwUpdateMessenger::event(FwMsgId::DetectSerialFinished));
}

// ---- the update file and the update log ------------------------------------

int FwUpdateThread::loadFwUpdateFile(bool withData) {
    // The type comes from readerInfo, so that has to be filled before the file is loaded. The flag
    // is assigned on every load and keeps nothing from the previous one.
    const unsigned type = readerType();
    updateFile.fpgaAsRfc = type == 44 || type == 94;
    return updateFile.loadDoc(updateFilePath, withData);
}

std::string FwUpdateThread::defaultLogFile() const {
    std::string directory;
    {
        std::lock_guard<std::mutex> guard(resultLock);
        directory = logDirectory;
    }
    if (directory.empty()) directory = ".";
    // renameToErrLogFile looks for the "-last" in this name; the two must change together.
    return ZkHelper::pathToNativeSeparators(directory + "/KelmService-last.log");
}

// A file left by an earlier run is deleted; failures are not reported.
void FwUpdateThread::startLogging() {
    const std::string path = defaultLogFile();
    {
        std::lock_guard<std::mutex> guard(resultLock);
        logFile = path;
    }
    std::remove(path.c_str());
    if (readerModule == nullptr) return;
    readerModule->log.setQueueMaxItemCount(0);
    readerModule->log.startLogging(AppLoggingParam::createFileLogger(path));
    payload->setLogging(true);
}

void FwUpdateThread::stopLogging() {
    // Also called when no log is open, as the connect, detect and verify runs do at their start.
    payload->setLogging(false);
    if (readerModule != nullptr) readerModule->log.stopLogging();
}

// KelmService-last.log becomes KelmService-err-<local date and time>.log.
bool FwUpdateThread::renameToErrLogFile() {
    const std::string current = lastLogFile();
    // Searching from the end finds the file name's own "-last" even if a directory contains one:
    // "a-last/KelmService-last.log" is cut after "KelmService". An empty logFile gives false.
    const size_t at = current.rfind("-last");
    if (at == std::string::npos) return false;
    const DateTime now = DateTime::currentDateTime();
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d--%02d-%02d-%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    const std::string renamed = current.substr(0, at) + "-err-" + stamp + ".log";
    // If renaming fails, logFile keeps the old name.
    if (std::rename(current.c_str(), renamed.c_str()) != 0) return false;
    std::lock_guard<std::mutex> guard(resultLock);
    logFile = renamed;
    return true;
}

// ---- joining and results -----------------------------------------------------

// Every caller takes the run held when it came, so that two callers of one
// run both get its result, even when the other one joins it first.
int FwUpdateThread::wait() {
    std::shared_ptr<RunRecord> run;
    {
        std::unique_lock<std::mutex> guard(runLock);
        run = currentRun;
        // Once a wait has joined the run, a later call finds no record and gives 0 whatever the
        // outcome was; lastErrorCode still tells it.
        if (!run) return 0;
        // Sleeping releases runLock, which runMode needs to set ended.
        runEnded.wait(guard, [&run] { return run->ended; });
    }
    {
        std::lock_guard<std::mutex> guard(workerLock);
        bool stillHeld;
        {
            std::lock_guard<std::mutex> runGuard(runLock);
            // Another waiter or a new start may have released this run meanwhile, and worker may
            // already hold a later thread that must not be joined here. With two waiters, the
            // first joins and clears currentRun; the second sees the difference, skips the join
            // and still reads its own record.
            stillHeld = currentRun == run;
        }
        if (stillHeld) releaseWorker();
    }
    // The run's messages reach the listener before its result reaches the
    // caller.
    uint64_t messages;
    int result;
    {
        std::lock_guard<std::mutex> guard(runLock);
        messages = run->messages;
        result = run->result;
    }
    // No lock is held here, so a slow listener does not hold up starts or other waiters.
    messenger.waitDelivered(messages);
    return result;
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
    // Holding startLock keeps a start from being accepted between the test and the changes. During
    // an operation the call is ignored without an error.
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
        // Code and text change together under one lock, but the message is posted after it is
        // released.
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
    // The messenger hands the log line back through this callback, so queueing and logging share
    // one call.
    messenger.postMessage(message, [this](const std::string& line) { writeLogMessage(line); });
}

// Does no more than post: connector and readerInfo belong to the worker waiting in detectSerial.
void FwUpdateThread::onTryDetect(Connector tried) { postMessage(FwUpdateMessenger::info(tried.connectorToString())); }

unsigned FwUpdateThread::readerType() const {
    // For example, an assembly of 1 with a low part of 44 gives 1 * 256 + 44 = 300.
    return static_cast<unsigned>(readerInfo.rfcFw.readerAssembly) * 256u + readerInfo.rfcFw.readerTypeLow;
}

}  // namespace Internal
}  // namespace KELM
