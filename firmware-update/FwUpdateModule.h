// The firmware update of one reader, for an application: connects or
// detects the reader, verifies an update file against it and runs the
// update, one operation at a time on a thread of its own. Every step is
// reported as a FwUpdateMessage, which the application pops or hears on its
// IFwUpdateListener; the result of the last operation stays readable with
// its text.
//
// The reader module is the application's; it must outlive this object and
// is used by the update alone while an operation runs. Every call may come
// from any thread; a start while an operation runs is refused with -401.
// The destructor waits for a running operation to end. Neither the
// destructor nor stopMessenger may be called from inside the listener.
#ifndef KELM_FW_UPDATE_MODULE_H
#define KELM_FW_UPDATE_MODULE_H

#include <string>

#include "FwUpdateMessage.h"
#include "IFwUpdateListener.h"
#include "KelmConnector.h"
#include "KelmPeerInfo.h"
#include "kelmServiceExport.h"

namespace KELM {

class ReaderModule;

namespace Internal {
class FwUpdateThread;
}

class KELM_SERVICE_API FwUpdateModule {
public:
    explicit FwUpdateModule(ReaderModule* readerModule);
    ~FwUpdateModule();
    FwUpdateModule(const FwUpdateModule&) = delete;
    FwUpdateModule& operator=(const FwUpdateModule&) = delete;

    // "10.01.00"
    static std::string libVersion();

    // The code of the last recorded result (0: none or success) and its text.
    int lastError() const;
    std::string lastErrorText() const;

    // Whether update runs write a log file, and its folder ("." when
    // empty). Ignored while an operation runs.
    void setLogOptions(bool enable, const std::string& directory);
    // The log file of the last update run with the log option on.
    std::string lastLogFile() const;

    // Delivers the messages to listener on a thread of the module; -404
    // for a null listener.
    int startMessenger(IFwUpdateListener* listener);
    void stopMessenger();
    void clearMessages();
    // The oldest message, removed; type 0 when none is queued.
    FwUpdateMessage popMessage();

    // Each starts one operation: 0 once started, -401 while one runs,
    // -400 without a reader module.
    int startConnect(const Connector& connector);
    int startDetectSerial(const DetectorSerial& detector);
    int startVerify(const std::string& path);
    int startUpdate(const std::string& path);
    // Waits for the operation to end: its result, or 0 when there is no
    // operation to wait for. While the messenger runs, it also waits until
    // the listener has returned from every message of the operation (not
    // when called inside a listener call, and no longer once the messenger
    // is stopped).
    int waitOnThread();
    bool isRunning() const;
    // Reads the messages of the last verification from the queue: its
    // result text, its problem reports and its summary lines. The
    // verification's code, -417 when no verification is queued. While the
    // messenger runs the messages are the listener's: -417, and the queue
    // is left as it is.
    int verifyResult(std::string& result, std::string& problems, std::string& summary);

private:
    Internal::FwUpdateThread* thread;
};

}  // namespace KELM

#endif
