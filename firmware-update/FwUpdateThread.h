// The worker of a firmware update module: runs one operation at a time on a
// thread of its own (1 connect, 2 detect serial, 3 verify, 4 update), owns
// the messenger that queues and delivers the operation's messages, and holds
// what an operation knows of the reader in hand.
//
// The operations below the start and result calls are the steps of the
// update runs. They run on the worker thread only, one after another, and
// use the reader module, the copies of the reader's information and the
// command builder without locks. The start calls, the results, the log
// options and the messages may be used from any thread.
#ifndef KELM_FW_UPDATE_THREAD_H
#define KELM_FW_UPDATE_THREAD_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FwUpdateFile.h"
#include "FwUpdateMessage.h"
#include "FwUpdateMessenger.h"
#include "IFwUpdateListener.h"
#include "KelmConnector.h"
#include "KelmListeners.h"
#include "KelmPeerInfo.h"
#include "KelmRdrDiag.h"
#include "KelmRdrInfo.h"
#include "PaylFwUpdate.h"
#include "zkLibVersion.h"

namespace KELM {

class ReaderModule;

namespace Internal {

class FwUpdateControllerImage;
struct FwUpdateControllerInfo;

class FwUpdateThread : private IComDetListener {
public:
    // Connector types of KELM::Connector.
    static constexpr int kSerial = 1;
    static constexpr int kUsb = 2;
    static constexpr int kTcp = 3;
    static constexpr int kBluetoothLe = 4;

    // readerModule may be null: every start is then refused with -400.
    explicit FwUpdateThread(ReaderModule* readerModule);
    // Waits for a running operation, then stops the messenger, which
    // delivers what is still queued.
    ~FwUpdateThread() override;
    FwUpdateThread(const FwUpdateThread&) = delete;
    FwUpdateThread& operator=(const FwUpdateThread&) = delete;

    // ---- calls of the module (any thread) ---------------------------------
    int startConnect(const Connector& connector);
    int startDetectSerial(const DetectorSerial& detector);
    int startVerify(const std::string& path);
    int startUpdate(const std::string& path);
    // Waits for the operation whose thread is held when the call begins and
    // gives that operation's result (lastError as the operation left it),
    // however many threads wait at once; 0 without a thread to wait for.
    // While the messenger delivers, it returns once the listener has heard
    // every message the operation posted (FwUpdateMessenger::waitDelivered).
    int wait();
    bool isRunning() const { return running.load(); }

    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    void setLogOptions(bool enable, const std::string& directory);
    std::string lastLogFile() const;

    int startMessenger(IFwUpdateListener* listener);
    void stopMessenger() { messenger.stop(); }
    void clearMessages() { messenger.clearMessages(); }
    FwUpdateMessage popMessage() { return messenger.popMessage(); }

    // ---- recording and reporting ------------------------------------------
    // Records code as the last result with its text, posts it as an error
    // message and returns it.
    int setError(int code);
    // Appends text to the update log while the log option is on.
    void writeLogMessage(const std::string& text);
    // Logs the message's line and queues it.
    void postMessage(const FwUpdateMessage& message);

    // ---- the update file and the update log -------------------------------
    // Loads updateFilePath into updateFile (withData: with the images).
    int loadFwUpdateFile(bool withData);
    void startLogging();
    void stopLogging();
    bool renameToErrLogFile();
    std::string defaultLogFile() const;

    // The reader type of readerInfo: reader assembly * 256 + reader type.
    unsigned readerType() const;

    // ---- the reader during an update --------------------------------------
    int readReaderInfo();
    int readReaderDiag();
    int readAdditionalInfo();
    void logReaderInfo();
    void logDiagIntError_04();
    void logDiagStatus_01();
    // Sets the reader module's receive timeout, keeping the one in force
    // before the first change for restoreReceiveTimeout. 0 or less, which
    // would mean no limit at all, is not set.
    void changeReceiveTimeout(int ms);
    void restoreReceiveTimeout();
    // Caps size at what the connection takes (serial 1024, USB 4000).
    void checkMaxPacketSize(unsigned long& size);
    void delayMilliSec(int ms);
    // Reconnects after the reader restarted, by connector type, trying again
    // until timeoutMs is over; -433 when it does not come back in time, -403
    // for another connector type.
    int reconnect(int timeoutMs, int delayBeforeMs, int delayAfterMs);
    int reconnectCom(int timeoutMs, int delayBeforeMs, int delayAfterMs);
    int reconnectUsb(int timeoutMs, int delayBeforeMs, int delayAfterMs);
    int reconnectTcp(int timeoutMs, int delayBeforeMs, int delayAfterMs);
    int reconnectBthLe(int timeoutMs, int delayBeforeMs, int delayAfterMs);
    int readConfigPage(unsigned long page, bool persistent);
    int readAValidConfigPage();
    int softReset(int waitMs);
    int hardReset(unsigned char mode);
    int getInput(unsigned& inputs);
    int waitForInput(int timeoutMs, unsigned mask);
    int waitOnPeopleCounterReboot(int timeoutMs, int delayBeforeMs);
    int checkAndHandle_EepromError(int waitMs);

    // Installed versions; invalid when the record was not read or is short.
    ZkLibVersion availableRfcVersion() const;
    ZkLibVersion availableAccVersion() const;
    ZkLibVersion availableFpgaVersion() const;
    ZkLibVersion availableBlVersion() const;
    ZkLibVersion availableWlanWendraVersion() const;
    ZkLibVersion availableBceVersion() const;
    ZkLibVersion availableFileVersion(unsigned type) const;

    // ---- image upload and internal-update waits ----------------------------
    int uploadImage(unsigned int destination, FwUpdateControllerImage* image, unsigned long packetSize,
                    bool numbered, int retries);
    int waitOnInternalUpdate(unsigned int destination, int delayMs);
    int waitOnInternalUpdate_BVT9900(unsigned int destination, int delayMs);
    void postUploadWillBeRepeated(int attempt);
    // The end of an upload of many packets: a packet's answer names no
    // packet, so a repeated answer taken for the next packet's would hide a
    // refusal. The checked probe fails when an answer came that no packet
    // took (-5041), or gives the refusal still on the line.
    int checkUploadLine();
    // After the reader information was read back: -437 with a message naming
    // both versions when the RF-controller version the reader shows is not
    // fileVersion (an entry without a readable version has nothing to compare).
    int checkRfcVersionTaken(const std::string& fileVersion);

    // ---- version reports ----------------------------------------------------
    bool postFpgaVersionProgress(const std::string& version);
    bool postRfcVersionProgress(const std::string& version, int bank);
    bool postAccVersionProgress(const std::string& version);
    bool postBlVersionProgress(const std::string& version);
    bool postPccVersionProgress(const std::string& version);
    bool postWlanWendraVersionProgress(const std::string& version);
    bool postLedcVersionProgress(const std::string& version);
    bool postBceVersionProgress(const std::string& version);
    bool postFileVersionProgress(const FwUpdateControllerInfo& entry);
    void postSummary();

    // ---- verification of an update file against the reader -----------------
    // 0 when the file fits the reader; else the first failing check's code,
    // its problem posted as a text message.
    static int verifyFile(FwUpdateThread* worker);
    // The checks of verifyFile after its summary, against the loaded file
    // and the reader information in hand: the update run runs them too,
    // before its first command to a controller.
    int checkFileAgainstReader();
    void postCpuManufacturerIdMismatch(int available, int required);
    void postCpuChipTypeIdMismatch(int available, int required);
    void postCpuRevisionCodeMismatch(int available, int required);
    void postCpuFlashSizeMismatch(unsigned long available, unsigned long required);
    void postUnsupportedReaderTypeForControllerType(unsigned int readerType, unsigned int controllerType);
    // The messages of the last verification from the queue, as three texts;
    // -417 without taking any while the messenger delivers them.
    int verifyResult(std::string& result, std::string& problems, std::string& summary);

    // ---- the update run ------------------------------------------------------
    // Reads the reader, loads the file and runs the procedure of every
    // controller entry in file order; 0, or the error that ended the run.
    static int invokeUpdate(FwUpdateThread* worker);

    // ---- the dispatch table: the procedure of one controller entry ----------
    using Procedure = int (*)(FwUpdateThread* worker);
    enum class ImageDecoding { None, S2, S3 };  // S2: mhexFileDecode, S3: mhexFileDecodeS37
    // What the dispatch does with one entry: decode its first image as
    // decoding says, then call procedure. Without a procedure the entry ends
    // after the decoding with result: 0 passes it over, -415 an unsupported
    // controller type, -431 a reader type the controller type does not
    // serve, -436 a reader revision the row does not serve.
    struct DispatchChoice {
        ImageDecoding decoding = ImageDecoding::None;
        Procedure procedure = nullptr;
        int result = 0;
    };
    // The choice for an entry of controllerType on a reader of readerType
    // with the reader-revision and hardware-type bytes of its RF-controller
    // record; entry tells a partitioned ACC image apart.
    static DispatchChoice chooseProcedure(unsigned int controllerType, unsigned int readerType,
                                          unsigned int readerRevision, unsigned int hardwareType,
                                          const FwUpdateControllerInfo& entry);

    // ---- controller procedures: each updates the controller entry at
    // controllerIndex; 0, or the error that ended it --------------------------
    static int updateRFC_TAVO(FwUpdateThread* worker);
    static int updateRFC_TAVO13(FwUpdateThread* worker);
    static int updateRFC_TAVO23(FwUpdateThread* worker);
    static int updateRFC_Wendracompact(FwUpdateThread* worker);
    static int updateRFC_DWx640(FwUpdateThread* worker);
    static int updateRFC_BVx4400(FwUpdateThread* worker);
    static int updateRFC_BV6100_B(FwUpdateThread* worker);
    static int updateRFC_JE71(FwUpdateThread* worker);
    static int updateRFC_SNKx530(FwUpdateThread* worker);
    static int updateRFC_SNK880(FwUpdateThread* worker);
    static int updateRFC_HFMUX_K9(FwUpdateThread* worker);
    static int updateBL_TAVO(FwUpdateThread* worker);
    static int updateBL_TAVO23(FwUpdateThread* worker);
    static int updateBL_Wendracompact(FwUpdateThread* worker);
    static int updateBL_BV6100_B(FwUpdateThread* worker);
    static int updateBL_DWx640(FwUpdateThread* worker);
    static int updateBL_SNK880(FwUpdateThread* worker);
    static int updateFPGA_BV6100_B(FwUpdateThread* worker);
    static int updateFPGA_BVT9900(FwUpdateThread* worker);
    static int updateACC_BVT9900(FwUpdateThread* worker);
    static int updateACC_GTR44_MP(FwUpdateThread* worker);
    static int updateFILE(FwUpdateThread* worker);
    static int updateBCE_Wendracompact_xT(FwUpdateThread* worker);
    static int updateExtWLAN_Wendracompact(FwUpdateThread* worker);
    static int updateExtWLAN_SNK880(FwUpdateThread* worker);
    static int updateLEDC_BV6100_B(FwUpdateThread* worker);
    static int updatePCC_BV6100_B(FwUpdateThread* worker);
    static int updateLEDC_BV8800_A(FwUpdateThread* worker);
    static int updatePCC_BV8800_A(FwUpdateThread* worker);

    // ---- what the operations know (worker thread) ---------------------------
    ReaderModule* const readerModule;
    ReaderInfo readerInfo;
    ReaderDiag readerDiag;
    std::map<uint32_t, ZkLibVersion> destinationVersions;
    Connector connector;
    DetectorSerial detectorSerial;
    std::unique_ptr<Payload::PlFwUpd> payload;
    std::string updateFilePath;
    FwUpdateFile updateFile;
    int64_t validConfigPage = -1;
    uint64_t controllerCount = 0;
    uint64_t controllerIndex = 0;
    int32_t savedReceiveTimeout = -1;

private:
    void onTryDetect(Connector connector) override;

    // Accepts a start (running false, set true in the same step) or records -401.
    bool claimStart();
    int startThread(int mode);
    // One operation from its thread's start to its join: the result it left,
    // recorded before running turns false, so that a start accepted after
    // it cannot reset the result that its waiters are to get.
    struct RunRecord {
        bool ended = false;
        int result = 0;
        uint64_t messages = 0;  // messages queued up to the run's end
    };
    void runMode(int mode, std::shared_ptr<RunRecord> run);
    void releaseWorker();
    void threadConnect();
    void threadDetectSerial();
    void threadVerify();
    void threadUpdate();

    FwUpdateMessenger messenger;
    std::atomic<bool> running{false};
    std::mutex startLock;   // a start's test and setting of running; the log options against it
    std::mutex workerLock;  // the thread object: started, joined, released
    std::unique_ptr<std::thread> worker;
    std::mutex runLock;  // currentRun and the records' fields; taken after workerLock
    std::condition_variable runEnded;
    std::shared_ptr<RunRecord> currentRun;  // the run of the thread object held, null when none

    mutable std::mutex resultLock;  // the fields below
    int32_t lastError = 0;
    std::string lastErrorText;
    std::string logFile;
    std::string logDirectory;
    std::atomic<bool> logEnabled{false};
};

}  // namespace Internal
}  // namespace KELM

#endif
