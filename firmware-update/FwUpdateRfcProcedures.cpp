// The RF-controller update procedures. Every reader family brings its new
// RF-controller image in through the flash loader in one sequence: start the
// flash loader, reconnect, activate the upload of destination 3, delete its
// flash, upload the image (repeating a failed upload a fixed number of
// times), reset the destination, reconnect, read the reader again and check
// it. The families differ in their waits, timeouts and retries, the form of
// the activation, and the steps around the flash loader and the reset; each
// procedure below fills one RfcSteps with those values and runs the sequence.
#include <string>

#include "FwUpdateControllerImage.h"
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"

namespace KELM {
namespace Internal {

namespace {

using Payload::PlActivateParam;

constexpr uint32_t kRfcControllerType = 2;
constexpr unsigned kRfcDestination = 3;
constexpr int kEepromErrorStatus = 0x10;  // reader status "EEPROM Error"
constexpr uint8_t kDiagEepromBit = 0x01;  // byte A of diagnostic mode 0x04
constexpr uint8_t kHwTypeBit3 = 0x08;
constexpr unsigned kInputTrigger = 0x01;
constexpr int kButtonTimeoutMs = 30000;
constexpr int kEepromCheckWaitMs = 2000;
constexpr int kAfterPromptReads = 30;
constexpr const char* kEepromSoftResetText = "EEPROM error detected ==> performing soft reset";

// Arguments of FwUpdateThread::reconnect, in milliseconds.
struct Reconnect {
    int timeoutMs;
    int beforeMs;
    int afterMs;
};

enum class Activation { Full, NoValueBytes, Short };

struct RfcSteps;
using Step = int (*)(FwUpdateThread& w, const RfcSteps& s);
using FillRecord = void (*)(const FwUpdateThread& w, PlActivateParam& p);

// The per-procedure values of the sequence and its hooks. A null step is
// left out.
struct RfcSteps {
    bool acceptEepromErrorAtFlashLoader = false;
    Step beforeFlashLoader = nullptr;
    Step afterFlashLoader = nullptr;  // default: reconnect(afterFlashLoaderReconnect)
    Reconnect afterFlashLoaderReconnect{30000, 1000, 0};

    int pauseBeforeActivationMs = 0;         // before message 21
    int receiveTimeoutBeforeActivation = 0;  // after message 21, when above 0
    Activation activation = Activation::Full;
    FillRecord fillRecord = nullptr;  // default: the revision and assembly rule
    int packetRetries = 0;
    int attempts = 4;
    // Without repetition, a failed upload ends the procedure with its own
    // error and no message id 24.
    bool repeatUploads = true;
    // A failed activation counts as a failed attempt, the upload runs at
    // half the activation's receive timeout, and a reconnect comes before
    // every further attempt.
    bool activationFailureCounts = false;
    bool halveUploadTimeout = false;
    bool reconnectBetweenAttempts = false;
    Reconnect betweenAttemptsReconnect{30000, 2000, 0};

    Step beforeReset = nullptr;
    Step afterReset = nullptr;  // default: reconnect(afterResetReconnect)
    Reconnect afterResetReconnect{60000, 1000, 0};
    Step checks = nullptr;  // default: reader information, diagnostic, EEPROM-error check
    bool readsInfoBack = true;  // the checks read the reader information again
    bool readDiag = true;   // the default checks read the diagnostic
};

// ---------------------------------------------------------------- small steps

void post(FwUpdateThread& w, int32_t id) { w.postMessage(FwUpdateMessenger::event(id)); }

int reconnectWithMessage(FwUpdateThread& w, const Reconnect& r) {
    post(w, FwMsgId::WaitingForReconnect);
    return w.reconnect(r.timeoutMs, r.beforeMs, r.afterMs);
}

int reconnectUsbWithMessage(FwUpdateThread& w) {
    post(w, FwMsgId::WaitingForReconnect);
    return w.reconnectUsb(20000, 1000, 1000);
}

bool isSerial(const FwUpdateThread& w) { return w.connector.type == FwUpdateThread::kSerial; }

// The revision and assembly bytes of the reader go out when either is set.
void revisionAndAssembly(const FwUpdateThread& w, PlActivateParam& p) {
    const ReaderInfo::RfcFw& rfc = w.readerInfo.rfcFw;
    if (rfc.readerRevision != 0 || rfc.readerAssembly != 0) {
        p.readerRevision = rfc.readerRevision;
        p.readerAssembly = rfc.readerAssembly;
    }
}

void allInputsAbsent(const FwUpdateThread&, PlActivateParam&) {}

// Reader type 77 sends its revision and assembly; its firmware 2.9.0 reports
// the revision in bit 3 of the hardware-type byte instead (clear: 1).
void dwx640Record(const FwUpdateThread& w, PlActivateParam& p) {
    if (w.readerType() != 77) return;
    const ReaderInfo::RfcFw& rfc = w.readerInfo.rfcFw;
    int revision = rfc.readerRevision;
    const int assembly = rfc.readerAssembly;
    if (w.availableRfcVersion() == ZkLibVersion(2, 9, 0, "")) revision = (rfc.hwRevision & kHwTypeBit3) ? 0 : 1;
    if (assembly != 0 || revision != 0) {
        p.readerAssembly = assembly;
        p.readerRevision = revision;
    }
}

int activate(FwUpdateThread& w, const RfcSteps& s, PlActivateParam& p) {
    p = PlActivateParam();
    (s.fillRecord != nullptr ? s.fillRecord : revisionAndAssembly)(w, p);
    switch (s.activation) {
    case Activation::NoValueBytes: return w.payload->activate_0F_ndc(kRfcDestination, p);
    case Activation::Short: return w.payload->activate_0F_short(kRfcDestination, p);
    case Activation::Full: break;
    }
    return w.payload->activate_0F(kRfcDestination, p);
}

// A reader whose inputs answer "EEPROM Error" gets a soft reset and comes
// back before the procedure goes on; any other answer leads straight on.
int softResetOnEepromError(FwUpdateThread& w) {
    unsigned inputs = 0;
    if (w.getInput(inputs) != kEepromErrorStatus) return 0;
    w.postMessage(FwUpdateMessenger::info(kEepromSoftResetText));
    int r = w.softReset(0);
    if (r != 0) return r;
    return reconnectWithMessage(w, Reconnect{20000, 1000, 0});
}

int waitForButton(FwUpdateThread& w, int32_t promptId) {
    post(w, promptId);
    return w.waitForInput(kButtonTimeoutMs, kInputTrigger);
}

// ---------------------------------------------------------------- the sequence

int startFlashLoader(FwUpdateThread& w, const RfcSteps& s) {
    post(w, FwMsgId::StartFlashLoader);
    const int r = w.payload->startFlashLoader_55();
    if (r == kEepromErrorStatus && s.acceptEepromErrorAtFlashLoader) return 0;
    return r;
}

// One activation, delete and upload: 0, or the result that failed. failedAt
// tells whether the activation failed (or else a later step).
enum class Failed { Nothing, Activation, Delete, Upload };

int uploadOnce(FwUpdateThread& w, const RfcSteps& s, FwUpdateControllerImage* image, Failed& failedAt) {
    if (s.pauseBeforeActivationMs > 0) w.delayMilliSec(s.pauseBeforeActivationMs);
    post(w, FwMsgId::ActivateFileUpload);
    if (s.receiveTimeoutBeforeActivation > 0) w.changeReceiveTimeout(s.receiveTimeoutBeforeActivation);
    PlActivateParam p;
    int r = activate(w, s, p);
    if (r != 0) {
        failedAt = Failed::Activation;
        return r;
    }
    w.changeReceiveTimeout(p.receiveTimeout);
    unsigned long packetSize = static_cast<unsigned long>(p.maxPacketSize);
    w.checkMaxPacketSize(packetSize);

    post(w, FwMsgId::DeleteFlash);
    r = w.payload->deleteFlash_0F(kRfcDestination);
    if (r != 0) {
        failedAt = Failed::Delete;
        return r;
    }
    if (s.halveUploadTimeout) w.changeReceiveTimeout(p.receiveTimeout / 2);
    post(w, FwMsgId::UploadImage);
    r = w.uploadImage(kRfcDestination, image, packetSize, true, s.packetRetries);
    failedAt = r != 0 ? Failed::Upload : Failed::Nothing;
    return r;
}

int giveUp(FwUpdateThread& w) {
    post(w, FwMsgId::UpdateCancelled);
    return FwErr::UploadError;
}

// Activation, delete and upload, repeated after a failed upload (and, where
// the procedure counts it, a failed activation) until the attempts are used.
int uploadWithAttempts(FwUpdateThread& w, const RfcSteps& s, FwUpdateControllerImage* image) {
    for (int attempt = 0;;) {
        Failed failedAt = Failed::Nothing;
        const int r = uploadOnce(w, s, image, failedAt);
        if (r == 0) return 0;
        const bool counts = failedAt == Failed::Upload || (failedAt == Failed::Activation && s.activationFailureCounts);
        if (!counts || !s.repeatUploads) return r;
        if (++attempt >= s.attempts) return giveUp(w);
        w.postUploadWillBeRepeated(attempt);
        if (s.reconnectBetweenAttempts && reconnectWithMessage(w, s.betweenAttemptsReconnect) != 0) return giveUp(w);
    }
}

int readerChecks(FwUpdateThread& w, const RfcSteps& s) {
    int r = w.readReaderInfo();
    if (r != 0) return r;
    if (s.readDiag) {
        r = w.readReaderDiag();
        if (r != 0) return r;
    }
    return w.checkAndHandle_EepromError(kEepromCheckWaitMs);
}

int runStep(Step step, FwUpdateThread& w, const RfcSteps& s) { return step != nullptr ? step(w, s) : 0; }

int runRfcUpdate(FwUpdateThread* worker, const RfcSteps& s) {
    if (worker == nullptr || worker->payload == nullptr) return FwErr::NeverShouldHappen;
    FwUpdateThread& w = *worker;
    const FwUpdateControllerInfo& entry = w.updateFile.controllerInfoByIndex(w.controllerIndex);
    if (entry.controllerType != kRfcControllerType) return FwErr::NeverShouldHappen;
    FwUpdateControllerImage* image = w.updateFile.firstImage(w.controllerIndex);
    if (image == nullptr) return FwErr::NeverShouldHappen;

    // Reported only: the update runs also when both versions are equal.
    w.postRfcVersionProgress(entry.firmwareVersion, -1);

    int r = runStep(s.beforeFlashLoader, w, s);
    if (r == 0) r = startFlashLoader(w, s);
    if (r == 0)
        r = s.afterFlashLoader != nullptr ? s.afterFlashLoader(w, s)
                                          : reconnectWithMessage(w, s.afterFlashLoaderReconnect);
    if (r == 0) r = uploadWithAttempts(w, s, image);
    if (r == 0) r = runStep(s.beforeReset, w, s);
    if (r == 0) {
        post(w, FwMsgId::ResetTarget);
        // Not polled: a busy answer is an error here too.
        r = w.payload->resetDestination_0F(kRfcDestination);
    }
    if (r == 0)
        r = s.afterReset != nullptr ? s.afterReset(w, s) : reconnectWithMessage(w, s.afterResetReconnect);
    if (r == 0) r = s.checks != nullptr ? s.checks(w, s) : readerChecks(w, s);
    if (r == 0 && s.readsInfoBack) r = w.checkRfcVersionTaken(entry.firmwareVersion);
    if (r != 0) return r;
    post(w, FwMsgId::UploadReady);
    return 0;
}

// ---------------------------------------------------------------- own rules of some families

// The EEPROM flag of the diagnostic takes the place of the EEPROM-error
// check: a soft reset must clear it.
int wendracompactChecks(FwUpdateThread& w, const RfcSteps&) {
    int r = w.readReaderInfo();
    if (r == 0) r = w.readReaderDiag();
    if (r != 0) return r;
    w.logDiagIntError_04();
    if ((w.readerDiag.errorAndDecoderStatus.statusLow & kDiagEepromBit) == 0) return 0;
    r = w.softReset(2000);
    if (r == 0) r = w.readReaderDiag();
    if (r != 0) return r;
    if ((w.readerDiag.errorAndDecoderStatus.statusLow & kDiagEepromBit) != 0) return FwErr::EepromError;
    post(w, FwMsgId::ConfigurationReset);
    return 0;
}

// Over a serial line the user presses the trigger button before the flash
// loader starts.
int snkx530BeforeFlashLoader(FwUpdateThread& w, const RfcSteps&) {
    if (!isSerial(w)) return 0;
    const int r = softResetOnEepromError(w);
    if (r != 0) return r;
    w.delayMilliSec(1000);
    return waitForButton(w, FwMsgId::PressTrigger);
}

int snkx530AfterFlashLoader(FwUpdateThread& w, const RfcSteps&) {
    if (!isSerial(w)) return reconnectUsbWithMessage(w);
    w.delayMilliSec(1000);
    return 0;
}

// Over a serial line the reader is back once it answers an input read
// again; after 30 unanswered reads the procedure goes on all the same.
int snkx530AfterReset(FwUpdateThread& w, const RfcSteps&) {
    if (!isSerial(w)) return reconnectUsbWithMessage(w);
    post(w, FwMsgId::PressTrigger);
    w.changeReceiveTimeout(1000);
    for (int read = 0; read < kAfterPromptReads; ++read) {
        unsigned inputs = 0;
        if (w.getInput(inputs) == 0) break;
    }
    return 0;
}

int snk880BeforeFlashLoader(FwUpdateThread& w, const RfcSteps&) { return softResetOnEepromError(w); }

int snk880BeforeReset(FwUpdateThread& w, const RfcSteps&) { return waitForButton(w, FwMsgId::PressPowerButton); }

int snk880AfterReset(FwUpdateThread& w, const RfcSteps&) {
    w.postMessage(FwUpdateMessenger::info("Wait 10 seconds for end of internal update ..."));
    w.delayMilliSec(10000);
    return reconnectWithMessage(w, Reconnect{60000, 0, 0});
}

int noReconnectPauseOnly(FwUpdateThread& w, const RfcSteps&) {
    w.delayMilliSec(1000);
    return 0;
}

int peopleCounterBack(FwUpdateThread& w, const RfcSteps&) { return w.waitOnPeopleCounterReboot(20000, 1000); }

// A step that the procedure has not.
int nothing(FwUpdateThread&, const RfcSteps&) { return 0; }

}  // namespace

int FwUpdateThread::updateRFC_TAVO(FwUpdateThread* worker) {
    RfcSteps s;
    s.afterFlashLoaderReconnect = {20000, 1000, 2000};
    s.afterResetReconnect = {20000, 1000, 2000};
    s.readDiag = false;
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_TAVO13(FwUpdateThread* worker) {
    RfcSteps s;
    s.afterFlashLoaderReconnect = {30000, 1000, 0};
    s.attempts = 5;
    s.afterResetReconnect = {20000, 1000, 0};
    s.readDiag = false;
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_TAVO23(FwUpdateThread* worker) {
    RfcSteps s;
    s.afterFlashLoaderReconnect = {30000, 2000, 0};
    s.receiveTimeoutBeforeActivation = 10000;
    s.afterResetReconnect = {60000, 2000, 0};
    s.readDiag = false;
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_Wendracompact(FwUpdateThread* worker) {
    RfcSteps s;
    s.afterFlashLoaderReconnect = {30000, 2000, 0};
    s.receiveTimeoutBeforeActivation = 10000;
    s.packetRetries = 3;
    s.afterResetReconnect = {60000, 8000, 0};
    s.checks = wendracompactChecks;
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_DWx640(FwUpdateThread* worker) {
    RfcSteps s;
    s.afterFlashLoaderReconnect = {30000, 1000, 0};
    s.pauseBeforeActivationMs = 5000;
    s.activation = Activation::NoValueBytes;
    s.fillRecord = dwx640Record;
    s.packetRetries = 4;
    s.afterResetReconnect = {60000, 5000, 0};
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_BVx4400(FwUpdateThread* worker) {
    RfcSteps s;
    s.afterFlashLoaderReconnect = {30000, 3000, 0};
    s.pauseBeforeActivationMs = 5000;
    s.activation = Activation::NoValueBytes;
    s.packetRetries = 3;
    s.afterResetReconnect = {60000, 5000, 0};
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_BV6100_B(FwUpdateThread* worker) {
    RfcSteps s;
    s.acceptEepromErrorAtFlashLoader = true;
    s.afterFlashLoaderReconnect = {30000, 5000, 0};
    s.activation = Activation::Short;
    s.afterResetReconnect = {60000, 10000, 0};
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_JE71(FwUpdateThread* worker) {
    RfcSteps s;
    s.afterFlashLoaderReconnect = {20000, 1000, 1000};
    s.packetRetries = 3;
    s.afterResetReconnect = {20000, 1000, 1000};
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_SNKx530(FwUpdateThread* worker) {
    RfcSteps s;
    s.beforeFlashLoader = snkx530BeforeFlashLoader;
    s.afterFlashLoader = snkx530AfterFlashLoader;
    s.packetRetries = 3;
    s.afterReset = snkx530AfterReset;
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_SNK880(FwUpdateThread* worker) {
    RfcSteps s;
    s.beforeFlashLoader = snk880BeforeFlashLoader;
    s.afterFlashLoader = nothing;  // no reconnect follows the flash loader
    s.packetRetries = 3;
    s.attempts = 5;
    s.activationFailureCounts = true;
    s.halveUploadTimeout = true;
    s.reconnectBetweenAttempts = true;
    s.beforeReset = snk880BeforeReset;
    s.afterReset = snk880AfterReset;
    return runRfcUpdate(worker, s);
}

int FwUpdateThread::updateRFC_HFMUX_K9(FwUpdateThread* worker) {
    RfcSteps s;
    s.afterFlashLoader = noReconnectPauseOnly;
    s.fillRecord = allInputsAbsent;
    s.attempts = 1;
    s.repeatUploads = false;
    s.afterReset = peopleCounterBack;
    s.checks = nothing;
    s.readsInfoBack = false;
    return runRfcUpdate(worker, s);
}

}  // namespace Internal
}  // namespace KELM
