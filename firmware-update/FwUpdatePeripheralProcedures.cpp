// Update procedures of the controllers that are not written with the plain
// image upload alone: the barcode engine (its firmware file sent record by
// record), the external WLAN modules (a Kermit file transfer, or an upload
// that the module finishes inside the reader) and the LED and people-counter
// controllers on the bus behind the reader, reached by wrapping every
// command into 0x9F (piggyback mode).
//
// Each procedure works on the controller entry at controllerIndex and its
// first image; a result other than 0 of any command or wait ends it with that
// result, unless a step below says otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "FwUpdateMessenger.h"
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "KermitFilePackets.h"
#include "ZebraFwFile.h"

namespace KELM {
namespace Internal {

namespace {

using Payload::PlActivateParam;

constexpr uint32_t kTypePcc = 6;
constexpr uint32_t kTypeWlan = 8;
constexpr uint32_t kTypeLedc = 9;
constexpr uint32_t kTypeBce = 11;

constexpr unsigned kDestBce = 11;
constexpr unsigned kDestWlanWendra = 8;
constexpr unsigned kDestWlanSnk = 6;
constexpr unsigned kDestLedGroup = 14;
constexpr unsigned kDestPccGroup = 13;
constexpr unsigned kDestInPeripheral = 3;
constexpr int kNoOuterDestination = -1;

// Device types of the peripheral list (reader information mode 0x61).
constexpr uint8_t kDevicePeopleCounter = 1;
constexpr uint8_t kDeviceLedController = 3;

// Bits of byte B of the diagnostic's mode-0x04 record.
constexpr uint8_t kBarcodeEngineError = 0x04;
constexpr uint8_t kWlanModuleError = 0x08;

constexpr int kInternalUpdatePollMs = 5000;
constexpr int kSnkUploadAttempts = 4;
constexpr unsigned char kKermitTimeoutSec = 15;
// Packets carry their number in 16 bits: a file of more packets is refused
// before anything goes to the reader, rather than left half written.
constexpr uint64_t kMaxPacketNumber = 0xFFFF;

// The entry being updated and its first image, once the common checks have
// passed: an entry of the expected controller type that has an image.
struct Target {
    const FwUpdateControllerInfo* entry = nullptr;
    FwUpdateControllerImage* image = nullptr;
};

bool findTarget(FwUpdateThread* worker, uint32_t controllerType, Target& target) {
    if (worker == nullptr || !worker->payload) return false;
    const FwUpdateControllerInfo& entry = worker->updateFile.controllerInfoByIndex(worker->controllerIndex);
    if (!entry.valid || entry.controllerType != controllerType) return false;
    FwUpdateControllerImage* image = worker->updateFile.firstImage(worker->controllerIndex);
    if (image == nullptr || (image->data == nullptr && image->size > 0)) return false;
    target.entry = &entry;
    target.image = image;
    return true;
}

void postEvent(FwUpdateThread& w, int32_t id) { w.postMessage(FwUpdateMessenger::event(id)); }
void postText(FwUpdateThread& w, const std::string& text) { w.postMessage(FwUpdateMessenger::info(text)); }

// "Activate file upload...", the activation, then the receive timeout and
// the packet size (capped by the connection) the destination answered into
// param and packetSize.
int activateUpload(FwUpdateThread& w, unsigned destination, PlActivateParam& param, unsigned long& packetSize) {
    postEvent(w, FwMsgId::ActivateFileUpload);
    const int r = w.payload->activate_0F(destination, param);
    if (r != 0) return r;
    w.changeReceiveTimeout(param.receiveTimeout);
    packetSize = static_cast<unsigned long>(param.maxPacketSize);
    w.checkMaxPacketSize(packetSize);
    return 0;
}

// "Delete flash..." and the delete.
int deleteFlash(FwUpdateThread& w, unsigned destination) {
    postEvent(w, FwMsgId::DeleteFlash);
    return w.payload->deleteFlash_0F(destination);
}

// Reads the reader's information and diagnostic after its update and logs
// the internal errors; posts errorText when the diagnostic's byte B has bit.
int checkDiagnostic(FwUpdateThread& w, uint8_t bit, const char* errorText) {
    int r = w.readReaderInfo();
    if (r != 0) return r;
    r = w.readReaderDiag();
    if (r != 0) return r;
    w.logDiagIntError_04();
    const ReaderDiag::ErrorAndDecoderStatus& s = w.readerDiag.errorAndDecoderStatus;
    if (s.isRead && (s.statusHigh & bit) != 0) postText(w, errorText);
    return 0;
}

int uploadReady(FwUpdateThread& w) {
    postEvent(w, FwMsgId::UploadReady);
    return 0;
}

// ---------------------------------------------------------------- barcode engine

// One packet per record; the records' run ends with the checked probe.
int sendBarcodeRecords(FwUpdateThread& w, ZebraFwFile& file, int count) {
    w.postMessage(FwUpdateMessenger::packetProgress(0, count));
    int k = 1;
    for (std::vector<unsigned char> record = file.firstRecord(); !record.empty(); record = file.nextRecord(), ++k) {
        const int r = w.payload->writePacket_0F(kDestBce, static_cast<size_t>(k), record.data(), record.size(),
                                                k == count, 0);
        if (r != 0) return r;
        w.postMessage(FwUpdateMessenger::packetProgress(k, count));
    }
    return k > 1 ? w.checkUploadLine() : 0;
}

// The engine's configuration goes back to its defaults after new firmware;
// a refusal is reported but does not fail the update.
void resetBarcodeConfiguration(FwUpdateThread& w) {
    const int r = w.payload->resetCompleteConfig_8C(0x0B, 0x01, true);
    if (r != 0)
        postText(w, "Error on Configuration reset of barcode engine (code " + std::to_string(r) + ")");
    else
        postText(w, "Configuration reset of barcode engine ok");
}

// ---------------------------------------------------------------- Kermit transfer

// The packets of one file transfer; false when they cannot be built.
bool buildKermitPackets(KermitFilePackets& packets, const FwUpdateControllerInfo& entry,
                        FwUpdateControllerImage& image) {
    packets.setTimeout(kKermitTimeoutSec);
    try {
        return packets.buildPackets(entry.firmwareFile, image.data, static_cast<unsigned long>(image.size), "");
    } catch (...) {
        return false;
    }
}

// One write per Kermit packet; the transfer ends with the checked probe.
int sendKermitPackets(FwUpdateThread& w, const KermitFilePackets& packets) {
    const size_t count = packets.packets.size();
    const int32_t total = static_cast<int32_t>(count);
    w.postMessage(FwUpdateMessenger::packetProgress(0, total));
    for (size_t k = 1; k <= count; ++k) {
        const KermitFilePackets::kerPacket_t& p = packets.packets[k - 1];
        const int r = w.payload->writePacket_0F(kDestWlanWendra, k, p.bytes, static_cast<size_t>(p.length),
                                                k == count, 0);
        if (r != 0) return r;
        w.postMessage(FwUpdateMessenger::packetProgress(static_cast<int32_t>(k), total));
    }
    return count > 0 ? w.checkUploadLine() : 0;
}

// ---------------------------------------------------------------- peripherals

// What tells the four peripheral procedures apart.
struct PeripheralKind {
    uint32_t controllerType;
    uint8_t deviceType;      // served entries of the peripheral list
    uint8_t piggybackByte2;  // 0x0E LED controllers, 0x0D people counters
    int outerDestination;    // activated before and reset after the list; kNoOuterDestination
    const char* uploadText;  // followed by the bus address
    int attempts;            // uploads of one peripheral before it fails
    // Posted, instead of "Upload ready", when no peripheral of the type was
    // updated; null: "Upload ready" in any case.
    const char* noneText;
    bool (FwUpdateThread::*versionReport)(const std::string& version);
};

const PeripheralKind kLedcBv6100{kTypeLedc, kDeviceLedController, 0x0E, kDestLedGroup,
                                 "Upload to LED controller at bus address ", 4, nullptr,
                                 &FwUpdateThread::postLedcVersionProgress};
const PeripheralKind kPccBv6100{kTypePcc, kDevicePeopleCounter, 0x0D, kDestPccGroup,
                                "Upload to people counter controller at bus address ", 5, nullptr,
                                &FwUpdateThread::postPccVersionProgress};
const PeripheralKind kLedcBv8800{kTypeLedc, kDeviceLedController, 0x0E, kNoOuterDestination,
                                 "Upload to LED controller at bus address ", 1, "No LED controller available",
                                 &FwUpdateThread::postLedcVersionProgress};
const PeripheralKind kPccBv8800{kTypePcc, kDevicePeopleCounter, 0x0D, kNoOuterDestination,
                                "Upload to people counter controller at bus address ", 1,
                                "No people counter controller available", &FwUpdateThread::postPccVersionProgress};

// Every command is wrapped for one peripheral while this lives; piggyback
// mode is off again on every way out of the peripheral's step.
class PiggybackMode {
public:
    PiggybackMode(Payload::PlFwUpd& payload, uint8_t byte2, uint8_t busAddress) : payload_(payload) {
        payload_.setPiggypackOn(0x00, byte2, 0x02, busAddress);
    }
    ~PiggybackMode() { payload_.setPiggypackOff(); }
    PiggybackMode(const PiggybackMode&) = delete;
    PiggybackMode& operator=(const PiggybackMode&) = delete;

private:
    Payload::PlFwUpd& payload_;
};

// Activation, delete and upload of the controller inside the peripheral,
// repeated after a failed upload until kind.attempts uploads failed.
int flashPeripheral(FwUpdateThread& w, const PeripheralKind& kind, FwUpdateControllerImage& image) {
    for (int failed = 0;;) {
        PlActivateParam param;
        unsigned long packetSize = 0;
        int r = activateUpload(w, kDestInPeripheral, param, packetSize);
        if (r != 0) return r;
        r = deleteFlash(w, kDestInPeripheral);
        if (r != 0) return r;
        postEvent(w, FwMsgId::UploadImage);
        if (w.uploadImage(kDestInPeripheral, &image, packetSize, true, 0) == 0) return 0;
        if (++failed >= kind.attempts) {
            postEvent(w, FwMsgId::UpdateCancelled);
            return FwErr::UploadError;
        }
        w.postUploadWillBeRepeated(failed);
    }
}

int updateOnePeripheral(FwUpdateThread& w, const PeripheralKind& kind, uint8_t busAddress,
                        FwUpdateControllerImage& image) {
    postText(w, kind.uploadText + std::to_string(busAddress));
    const PiggybackMode piggyback(*w.payload, kind.piggybackByte2, busAddress);
    postEvent(w, FwMsgId::StartFlashLoader);
    int r = w.payload->startFlashLoader_55();
    if (r != 0) return r;
    w.delayMilliSec(1000);
    r = flashPeripheral(w, kind, image);
    if (r != 0) return r;
    postEvent(w, FwMsgId::ResetTarget);
    r = w.payload->resetDestination_0F(kDestInPeripheral);
    if (r != 0) return r;
    return w.waitOnPeopleCounterReboot(20000, 1000);
}

int updatePeripherals(FwUpdateThread* worker, const PeripheralKind& kind) {
    Target target;
    if (!findTarget(worker, kind.controllerType, target)) return FwErr::NeverShouldHappen;
    FwUpdateThread& w = *worker;
    if (!w.readerInfo.periphDev.isRead) return FwErr::NoPeripheralInfo;
    (w.*kind.versionReport)(target.entry->firmwareVersion);

    const bool outer = kind.outerDestination != kNoOuterDestination;
    const unsigned outerDestination = static_cast<unsigned>(kind.outerDestination);
    if (outer) {
        postEvent(w, FwMsgId::ActivateFileUpload);
        PlActivateParam param;
        const int r = w.payload->activate_0F(outerDestination, param);
        if (r != 0) return r;
    }
    const std::vector<ReaderInfo::PeriphAddr> devices = w.readerInfo.periphDev.devices;
    int updated = 0;
    for (const ReaderInfo::PeriphAddr& device : devices) {
        if (device.deviceType != kind.deviceType) continue;
        const int r = updateOnePeripheral(w, kind, device.busAddress, *target.image);
        if (r != 0) return r;
        ++updated;
    }
    if (outer) {
        postEvent(w, FwMsgId::ResetTarget);
        const int r = w.payload->resetDestination_0F(outerDestination);
        if (r != 0) return r;
    }
    if (updated == 0 && kind.noneText != nullptr) {
        postText(w, kind.noneText);
        return 0;
    }
    return uploadReady(w);
}

}  // namespace

int FwUpdateThread::updateBCE_Wendracompact_xT(FwUpdateThread* worker) {
    Target target;
    if (!findTarget(worker, kTypeBce, target)) return FwErr::NeverShouldHappen;
    FwUpdateThread& w = *worker;
    if (!w.postBceVersionProgress(target.entry->firmwareVersion)) {
        postText(w, "No update required");
        return 0;
    }
    ZebraFwFile file(target.image->data, static_cast<unsigned long>(target.image->size));
    const int count = file.checkFile();
    if (count < 1) {
        postText(w, "Corrupt update image");
        return FwErr::CorruptImageData;
    }
    if (static_cast<uint64_t>(count) > kMaxPacketNumber) return FwErr::CommandParameter;
    PlActivateParam param;
    unsigned long packetSize = 0;  // not used: every record goes out as one packet
    int r = activateUpload(w, kDestBce, param, packetSize);
    if (r != 0) return r;
    r = deleteFlash(w, kDestBce);
    if (r != 0) return r;
    r = sendBarcodeRecords(w, file, count);
    if (r != 0) return r;
    r = w.waitOnInternalUpdate(kDestBce, kInternalUpdatePollMs);
    if (r != 0) return r;
    postEvent(w, FwMsgId::WaitingForReconnect);
    r = w.reconnect(10000, 4000, 0);
    if (r != 0) return r;
    w.delayMilliSec(3000);
    resetBarcodeConfiguration(w);
    w.delayMilliSec(500);
    r = checkDiagnostic(w, kBarcodeEngineError, "Barcode engine error detected");
    if (r != 0) return r;
    return uploadReady(w);
}

int FwUpdateThread::updateExtWLAN_Wendracompact(FwUpdateThread* worker) {
    Target target;
    if (!findTarget(worker, kTypeWlan, target)) return FwErr::NeverShouldHappen;
    FwUpdateThread& w = *worker;
    if (!w.postWlanWendraVersionProgress(target.entry->firmwareVersion)) {
        postText(w, "No update required");
        return 0;
    }
    w.delayMilliSec(1000);
    // Built before the module is touched: a transfer that cannot be built,
    // or not numbered, leaves the module's flash as it was.
    KermitFilePackets packets;
    if (!buildKermitPackets(packets, *target.entry, *target.image)) return FwErr::UploadError;
    if (packets.packets.size() > kMaxPacketNumber) return FwErr::CommandParameter;
    PlActivateParam param;
    unsigned long packetSize = 0;  // not used: each Kermit packet goes out as one packet
    int r = activateUpload(w, kDestWlanWendra, param, packetSize);
    if (r != 0) return r;
    r = deleteFlash(w, kDestWlanWendra);
    if (r != 0) return r;
    w.changeReceiveTimeout(param.receiveTimeout / 2);

    r = sendKermitPackets(w, packets);
    if (r != 0) return r;
    r = w.waitOnInternalUpdate(kDestWlanWendra, kInternalUpdatePollMs);
    if (r != 0) return r;
    postEvent(w, FwMsgId::WaitingForReconnect);
    r = w.reconnect(300000, 5000, 0);
    if (r != 0) return r;
    r = checkDiagnostic(w, kWlanModuleError, "WiFi controller error detected");
    if (r != 0) return r;
    return uploadReady(w);
}

int FwUpdateThread::updateExtWLAN_SNK880(FwUpdateThread* worker) {
    Target target;
    if (!findTarget(worker, kTypeWlan, target)) return FwErr::NeverShouldHappen;
    FwUpdateThread& w = *worker;
    w.postWlanWendraVersionProgress(target.entry->firmwareVersion);  // updated whatever it reports
    for (int failed = 0;;) {
        w.delayMilliSec(1000);
        PlActivateParam param;
        const ReaderInfo::RfcFw& fw = w.readerInfo.rfcFw;
        if (fw.readerRevision != 0 || fw.readerAssembly != 0) {
            param.readerRevision = fw.readerRevision;
            param.readerAssembly = fw.readerAssembly;
        }
        unsigned long packetSize = 0;
        int r = activateUpload(w, kDestWlanSnk, param, packetSize);
        if (r != 0) return r;
        r = deleteFlash(w, kDestWlanSnk);
        if (r != 0) return r;
        w.changeReceiveTimeout(param.receiveTimeout / 2);
        postEvent(w, FwMsgId::UploadImage);
        if (w.uploadImage(kDestWlanSnk, target.image, packetSize, true, 3) == 0) break;
        if (++failed >= kSnkUploadAttempts) {
            postEvent(w, FwMsgId::UpdateCancelled);
            return FwErr::UploadError;
        }
        w.postUploadWillBeRepeated(failed);
        postEvent(w, FwMsgId::WaitingForReconnect);
        if (w.reconnect(30000, 2000, 0) != 0) {
            postEvent(w, FwMsgId::UpdateCancelled);
            return FwErr::UploadError;
        }
    }
    int r = w.payload->startInternalUpdate_0F(kDestWlanSnk);
    if (r != 0) return r;
    postEvent(w, FwMsgId::WaitingForReconnect);
    r = w.reconnect(300000, 5000, 0);
    if (r != 0) return r;
    return uploadReady(w);
}

int FwUpdateThread::updateLEDC_BV6100_B(FwUpdateThread* worker) { return updatePeripherals(worker, kLedcBv6100); }
int FwUpdateThread::updatePCC_BV6100_B(FwUpdateThread* worker) { return updatePeripherals(worker, kPccBv6100); }
int FwUpdateThread::updateLEDC_BV8800_A(FwUpdateThread* worker) { return updatePeripherals(worker, kLedcBv8800); }
int FwUpdateThread::updatePCC_BV8800_A(FwUpdateThread* worker) { return updatePeripherals(worker, kPccBv8800); }

}  // namespace Internal
}  // namespace KELM
