// The procedures that write the boot loader, the FPGA, the ACC controller
// and the generic controllers of a reader. Unlike the RF-controller
// procedures they do not start the reader's flash loader: they address
// their controller's destination with the upload sub-commands directly.
//
// Boot loaders: destination 4; FPGA: 1; ACC: 2; a generic controller: its
// controller type (128 to 255).
#include <string>

#include "FwUpdateControllerImage.h"
#include "FwUpdateFile.h"
#include "FwUpdateMessenger.h"
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

namespace {

using Payload::PlActivateParam;

constexpr unsigned kFpgaDestination = 1;
constexpr unsigned kAccDestination = 2;
constexpr unsigned kBootLoaderDestination = 4;

constexpr uint32_t kFpgaType = 1;
constexpr uint32_t kRfcType = 2;  // the FPGA entry of reader types 44 and 94 is read as RFC
constexpr uint32_t kAccType = 3;
constexpr uint32_t kBootLoaderType = 4;
constexpr uint32_t kFirstGenericType = 128;

constexpr int kUnknownCommand = 0x80;  // a reader in its boot loader does not know the page read
constexpr int kFlashWaitMs = 1000;     // pause between polls of the internal update
constexpr int kEepromWaitMs = 2000;
constexpr int kUploadAttempts = 4;

void post(FwUpdateThread& w, int32_t id) { w.postMessage(FwUpdateMessenger::event(id)); }

// The entry at controllerIndex and its first image, when the entry is of a
// type the procedure takes and has an image.
struct Target {
    const FwUpdateControllerInfo* entry = nullptr;
    FwUpdateControllerImage* image = nullptr;
};

template <typename TypeFits>
int takeTarget(FwUpdateThread* w, TypeFits typeFits, Target& target) {
    if (w == nullptr) return FwErr::NeverShouldHappen;
    const FwUpdateControllerInfo& entry = w->updateFile.controllerInfoByIndex(w->controllerIndex);
    if (!entry.valid || !typeFits(entry.controllerType)) return FwErr::NeverShouldHappen;
    FwUpdateControllerImage* image = w->updateFile.firstImage(w->controllerIndex);
    if (image == nullptr) return FwErr::NeverShouldHappen;
    target.entry = &entry;
    target.image = image;
    return 0;
}

int takeTarget(FwUpdateThread* w, uint32_t type, Target& target) {
    return takeTarget(w, [type](uint32_t t) { return t == type; }, target);
}

// How a destination is activated.
struct Activation {
    bool ndc = false;               // activate_0F_ndc instead of activate_0F
    bool revisionAssembly = false;  // send the reader's revision and assembly; else all inputs absent
    int timeoutBeforeMs = 0;        // receive timeout set before the activation; 0: none
};

// The reader revision and assembly of the RF controller, left out when
// both are 0.
PlActivateParam activationRecord(const FwUpdateThread& w, bool revisionAssembly) {
    PlActivateParam record;
    const ReaderInfo::RfcFw& rfc = w.readerInfo.rfcFw;
    if (revisionAssembly && (rfc.readerRevision != 0 || rfc.readerAssembly != 0)) {
        record.readerRevision = rfc.readerRevision;
        record.readerAssembly = rfc.readerAssembly;
    }
    return record;
}

// Activates the upload to destination and takes over what the reader
// answered: its receive timeout, and its packet size capped by the
// connection. The record stays with the caller for what follows.
int activateUpload(FwUpdateThread& w, unsigned destination, const Activation& how, PlActivateParam& record,
                   unsigned long& packetSize) {
    post(w, FwMsgId::ActivateFileUpload);
    if (how.timeoutBeforeMs > 0) w.changeReceiveTimeout(how.timeoutBeforeMs);
    record = activationRecord(w, how.revisionAssembly);
    const int r = how.ndc ? w.payload->activate_0F_ndc(destination, record)
                          : w.payload->activate_0F(destination, record);
    if (r != 0) return r;
    w.changeReceiveTimeout(record.receiveTimeout);
    packetSize = static_cast<unsigned long>(record.maxPacketSize);
    w.checkMaxPacketSize(packetSize);
    return 0;
}

// Activation with all inputs absent, the delete when asked for, and the
// upload of the image without packet retries.
int flashImage(FwUpdateThread& w, unsigned destination, FwUpdateControllerImage* image, bool deleteFirst) {
    PlActivateParam record;
    unsigned long packetSize = 0;
    int r = activateUpload(w, destination, Activation(), record, packetSize);
    if (r != 0) return r;
    if (deleteFirst) {
        post(w, FwMsgId::DeleteFlash);
        r = w.payload->deleteFlash_0F(destination);
        if (r != 0) return r;
    }
    post(w, FwMsgId::UploadImage);
    return w.uploadImage(destination, image, packetSize, true, 0);
}

// Resets the destination, then reconnects to the reader it restarted.
int resetAndReconnect(FwUpdateThread& w, unsigned destination, bool announceReset, int timeoutMs, int beforeMs) {
    if (announceReset) post(w, FwMsgId::ResetTarget);
    const int r = w.payload->resetDestination_0F(destination);
    if (r != 0) return r;
    post(w, FwMsgId::WaitingForReconnect);
    return w.reconnect(timeoutMs, beforeMs, 0);
}

// ---------------------------------------------------------------- boot loaders

// What tells the boot-loader procedures apart.
struct BootLoaderPlan {
    bool checkConfigPage = false;  // page 1 answering "Unknown Command": boot loader already running
    Activation activation;
    bool settleAndHalveTimeout = false;  // pause before the activation, half the timeout after the delete
    int packetRetries = 0;
    int attempts = 1;
    bool reconnectBetweenAttempts = false;
    int reconnectTimeoutMs = 60000;  // after the reset
    int reconnectBeforeMs = 0;
};

constexpr int kSettleMs = 1000;
constexpr int kRepeatReconnectTimeoutMs = 30000;
constexpr int kRepeatReconnectBeforeMs = 2000;

// Activation and delete of the boot loader's flash.
int prepareBootLoader(FwUpdateThread& w, const BootLoaderPlan& plan, unsigned long& packetSize) {
    if (plan.settleAndHalveTimeout) w.delayMilliSec(kSettleMs);
    PlActivateParam record;
    int r = activateUpload(w, kBootLoaderDestination, plan.activation, record, packetSize);
    if (r != 0) return r;
    post(w, FwMsgId::DeleteFlash);
    r = w.payload->deleteFlash_0F(kBootLoaderDestination);
    if (r != 0) return r;
    if (plan.settleAndHalveTimeout) w.changeReceiveTimeout(record.receiveTimeout / 2);
    return 0;
}

// The reader may not start again from here on.
int giveUp(FwUpdateThread& w) {
    post(w, FwMsgId::UpdateCancelled);
    return FwErr::UploadError;
}

// Activation, delete and upload, repeated after a failed upload while
// attempts are left. With a single attempt the upload's error is returned
// as it came.
int uploadBootLoader(FwUpdateThread& w, const BootLoaderPlan& plan, FwUpdateControllerImage* image) {
    for (int failed = 0;;) {
        unsigned long packetSize = 0;
        int r = prepareBootLoader(w, plan, packetSize);
        if (r != 0) return r;
        post(w, FwMsgId::UploadImage);
        r = w.uploadImage(kBootLoaderDestination, image, packetSize, true, plan.packetRetries);
        if (r == 0) return 0;
        if (plan.attempts <= 1) return r;
        if (++failed >= plan.attempts) return giveUp(w);
        w.postUploadWillBeRepeated(failed);
        if (plan.reconnectBetweenAttempts) {
            post(w, FwMsgId::WaitingForReconnect);
            if (w.reconnect(kRepeatReconnectTimeoutMs, kRepeatReconnectBeforeMs, 0) != 0) return giveUp(w);
        }
    }
}

int updateBootLoader(FwUpdateThread* worker, const BootLoaderPlan& plan) {
    Target target;
    int r = takeTarget(worker, kBootLoaderType, target);
    if (r != 0) return r;
    FwUpdateThread& w = *worker;
    w.postBlVersionProgress(target.entry->firmwareVersion);
    if (plan.checkConfigPage && w.readConfigPage(1, true) == kUnknownCommand) return FwErr::BootLoaderRunning;
    r = uploadBootLoader(w, plan, target.image);
    if (r != 0) return r;
    r = resetAndReconnect(w, kBootLoaderDestination, true, plan.reconnectTimeoutMs, plan.reconnectBeforeMs);
    if (r != 0) return r;
    post(w, FwMsgId::UploadReady);
    return 0;
}

// The boot loaders that repeat a failed upload, with these packet retries.
BootLoaderPlan repeatingPlan(int packetRetries) {
    BootLoaderPlan plan;
    plan.activation.revisionAssembly = true;
    plan.activation.timeoutBeforeMs = 5000;
    plan.packetRetries = packetRetries;
    plan.attempts = kUploadAttempts;
    plan.reconnectBeforeMs = 2000;
    return plan;
}

// ---------------------------------------------------------------- ACC

int switchRfOff(FwUpdateThread& w) {
    return w.readerModule != nullptr ? w.readerModule->rf.off() : FwErr::NoReaderModule;
}

// The reset of the ACC controller, when the entry asks for it, is not
// announced; the reader restarts with it.
int finishAcc(FwUpdateThread& w, const FwUpdateControllerInfo& entry) {
    if (entry.accReset) {
        const int r = resetAndReconnect(w, kAccDestination, false, 60000, 10000);
        if (r != 0) return r;
    }
    post(w, FwMsgId::UploadReady);
    return 0;
}

int flashAndWait(FwUpdateThread& w, unsigned destination, FwUpdateControllerImage* image, bool deleteFirst) {
    const int r = flashImage(w, destination, image, deleteFirst);
    if (r != 0) return r;
    return w.waitOnInternalUpdate_BVT9900(destination, kFlashWaitMs);
}

}  // namespace

int FwUpdateThread::updateBL_TAVO(FwUpdateThread* worker) {
    BootLoaderPlan plan;
    plan.checkConfigPage = true;
    plan.activation.revisionAssembly = true;
    plan.reconnectTimeoutMs = 20000;
    plan.reconnectBeforeMs = 1000;
    return updateBootLoader(worker, plan);
}

int FwUpdateThread::updateBL_TAVO23(FwUpdateThread* worker) { return updateBootLoader(worker, repeatingPlan(0)); }

int FwUpdateThread::updateBL_Wendracompact(FwUpdateThread* worker) {
    return updateBootLoader(worker, repeatingPlan(3));
}

int FwUpdateThread::updateBL_BV6100_B(FwUpdateThread* worker) {
    BootLoaderPlan plan;
    plan.activation.revisionAssembly = true;
    plan.reconnectBeforeMs = 10000;
    return updateBootLoader(worker, plan);
}

int FwUpdateThread::updateBL_DWx640(FwUpdateThread* worker) {
    BootLoaderPlan plan;
    plan.activation.ndc = true;
    // Only reader type 77 takes its revision and assembly in the activation.
    plan.activation.revisionAssembly = worker != nullptr && worker->readerType() == 77;
    plan.reconnectBeforeMs = 5000;
    return updateBootLoader(worker, plan);
}

int FwUpdateThread::updateBL_SNK880(FwUpdateThread* worker) {
    BootLoaderPlan plan;
    plan.activation.revisionAssembly = true;
    plan.settleAndHalveTimeout = true;
    plan.packetRetries = 3;
    plan.attempts = kUploadAttempts;
    plan.reconnectBetweenAttempts = true;
    plan.reconnectBeforeMs = 5000;
    return updateBootLoader(worker, plan);
}

int FwUpdateThread::updateFPGA_BV6100_B(FwUpdateThread* worker) {
    Target target;
    int r = takeTarget(worker, kFpgaType, target);
    if (r != 0) return r;
    FwUpdateThread& w = *worker;
    w.postFpgaVersionProgress(target.entry->firmwareVersion);
    r = flashImage(w, kFpgaDestination, target.image, true);
    if (r != 0) return r;
    post(w, FwMsgId::ResetTarget);
    r = w.payload->resetDestination_0F(kFpgaDestination);
    if (r != 0) return r;
    if (target.entry->rfcReset) {
        // The RF controller takes the new FPGA only after a restart of its own.
        r = w.softReset(0);
        if (r != 0) return r;
        post(w, FwMsgId::WaitingForReconnect);
        r = w.reconnect(30000, 1000, 0);
        if (r != 0) return r;
    }
    post(w, FwMsgId::UploadReady);
    return 0;
}

int FwUpdateThread::updateFPGA_BVT9900(FwUpdateThread* worker) {
    Target target;
    int r = takeTarget(worker, kRfcType, target);
    if (r != 0) return r;
    FwUpdateThread& w = *worker;
    w.postRfcVersionProgress(target.entry->firmwareVersion, -1);
    r = flashAndWait(w, kFpgaDestination, target.image, true);
    if (r != 0) return r;
    r = resetAndReconnect(w, kFpgaDestination, true, 60000, 5000);
    if (r != 0) return r;
    // The restarted reader may have lost its configuration with the new
    // firmware; it must show the version of the file.
    r = w.readReaderInfo();
    if (r != 0) return r;
    r = w.readReaderDiag();
    if (r != 0) return r;
    r = w.checkAndHandle_EepromError(kEepromWaitMs);
    if (r == 0) r = w.checkRfcVersionTaken(target.entry->firmwareVersion);
    if (r != 0) return r;
    post(w, FwMsgId::UploadReady);
    return 0;
}

int FwUpdateThread::updateACC_BVT9900(FwUpdateThread* worker) {
    Target target;
    int r = takeTarget(worker, kAccType, target);
    if (r != 0) return r;
    FwUpdateThread& w = *worker;
    w.postFpgaVersionProgress(target.entry->firmwareVersion);
    switchRfOff(w);  // the update goes on with the field on as well
    r = flashAndWait(w, kAccDestination, target.image, false);
    if (r != 0) return r;
    return finishAcc(w, *target.entry);
}

int FwUpdateThread::updateACC_GTR44_MP(FwUpdateThread* worker) {
    Target target;
    int r = takeTarget(worker, kAccType, target);
    if (r != 0) return r;
    FwUpdateThread& w = *worker;
    if (target.image->partitionNumber < 0) {
        w.postMessage(FwUpdateMessenger::info("Controller image without partition number"));
        return FwErr::CorruptImageData;
    }
    w.postAccVersionProgress(target.entry->firmwareVersion);
    switchRfOff(w);  // the update goes on with the field on as well
    for (FwUpdateControllerImage* image = target.image; image != nullptr; image = w.updateFile.nextImage()) {
        w.postMessage(FwUpdateMessenger::info("PARTITION " + std::to_string(image->partitionNumber)));
        r = flashAndWait(w, kAccDestination, image, false);
        if (r != 0) return r;
    }
    return finishAcc(w, *target.entry);
}

int FwUpdateThread::updateFILE(FwUpdateThread* worker) {
    Target target;
    int r = takeTarget(worker, [](uint32_t type) { return type >= kFirstGenericType; }, target);
    if (r != 0) return r;
    FwUpdateThread& w = *worker;
    w.postFileVersionProgress(*target.entry);
    // The destination is the controller type; the activation refuses one
    // above 255 before anything is sent.
    r = flashImage(w, target.entry->controllerType, target.image, false);
    if (r != 0) return r;
    post(w, FwMsgId::UploadReady);
    return 0;
}

}  // namespace Internal
}  // namespace KELM
