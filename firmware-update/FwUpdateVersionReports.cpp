// The firmware versions installed in the reader, as its information reports
// them, and the version reports of the update: one type-4 message per
// controller that tells from which version to which one it is updated, and
// the summary block of a verification.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "KelmRdrId.h"

namespace KELM {
namespace Internal {

namespace {

// Controller types of the update file's entries.
constexpr uint32_t kFpga = 1;
constexpr uint32_t kRfc = 2;
constexpr uint32_t kAcc = 3;
constexpr uint32_t kBootLoader = 4;
constexpr uint32_t kPeopleCounter = 6;
constexpr uint32_t kExternalWlan = 8;
constexpr uint32_t kLedController = 9;
constexpr uint32_t kBarcodeEngine = 11;
constexpr uint32_t kFirstGeneric = 128;

ZkLibVersion fromBytes(bool isRead, uint8_t major, uint8_t minor, uint8_t patch) {
    return isRead ? ZkLibVersion(major, minor, patch, "") : ZkLibVersion();
}

// The first three bytes of a record's data; invalid when fewer were read.
ZkLibVersion fromLeadingBytes(bool isRead, const std::vector<uint8_t>& data) {
    if (!isRead || data.size() < 3) return ZkLibVersion();
    return ZkLibVersion(data[0], data[1], data[2], "");
}

int value16(const std::vector<uint8_t>& data, size_t at) { return data[at] << 8 | data[at + 1]; }

std::string printed(const ZkLibVersion& version) { return version.toString(2); }

// "Firmware Update of <name> from V<installed> to V<new>".
std::string fromToText(const std::string& name, const ZkLibVersion& installed, const ZkLibVersion& next) {
    return "Firmware Update of " + name + " from V" + printed(installed) + " to V" + printed(next);
}

// "Firmware Update of <name> to V<new>".
std::string toText(const std::string& name, const ZkLibVersion& next) {
    return "Firmware Update of " + name + " to V" + printed(next);
}

// Posts the report of a controller whose installed version may be unknown:
// without it the update always counts as a change.
bool postOptionalFrom(FwUpdateThread& worker, const std::string& name, const ZkLibVersion& installed,
                      const ZkLibVersion& next) {
    if (!installed.isValid()) {
        worker.postMessage(FwUpdateMessenger::info(toText(name, next)));
        return true;
    }
    worker.postMessage(FwUpdateMessenger::info(fromToText(name, installed, next)));
    return installed != next;
}

}  // namespace

// ---- installed versions --------------------------------------------------------------

ZkLibVersion FwUpdateThread::availableRfcVersion() const {
    const ReaderInfo::RfcFw& r = readerInfo.rfcFw;
    return fromBytes(r.isRead, r.swMajor, r.swMinor, r.swDev);
}

ZkLibVersion FwUpdateThread::availableAccVersion() const {
    const ReaderInfo::AccFw& r = readerInfo.accFw;
    return fromBytes(r.isRead, r.swMajor, r.swMinor, r.swDev);
}

ZkLibVersion FwUpdateThread::availableFpgaVersion() const {
    return fromLeadingBytes(readerInfo.rfDecoder.isRead, readerInfo.rfDecoder.data);
}

ZkLibVersion FwUpdateThread::availableBlVersion() const {
    const ReaderInfo::BootFw& r = readerInfo.bootFw;
    return fromBytes(r.isRead, r.swMajor, r.swMinor, r.swDev);
}

ZkLibVersion FwUpdateThread::availableWlanWendraVersion() const {
    return fromLeadingBytes(readerInfo.wifiFw.isRead, readerInfo.wifiFw.data);
}

// The barcode engine's data: a revision text of length L at byte 3, then
// three 16-bit numbers behind it from byte L + 4 on.
ZkLibVersion FwUpdateThread::availableBceVersion() const {
    const ReaderInfo::BarcodeFw& r = readerInfo.barcodeFw;
    if (!r.isRead || r.data.size() < 4) return ZkLibVersion();
    const size_t at = static_cast<size_t>(r.data[3]) + 4;
    if (r.data.size() < at + 6) return ZkLibVersion();
    return ZkLibVersion(value16(r.data, at), value16(r.data, at + 2), value16(r.data, at + 4), "");
}

ZkLibVersion FwUpdateThread::availableFileVersion(unsigned type) const {
    const auto found = destinationVersions.find(type);
    return found == destinationVersions.end() ? ZkLibVersion() : found->second;
}

// ---- the version read back after an update ----------------------------------------------

// The reader information read back after the reset must show the version
// just flashed: a reader that still runs its old firmware (or another one)
// has not taken the image, whatever its answers said.
int FwUpdateThread::checkRfcVersionTaken(const std::string& fileVersion) {
    const ZkLibVersion expected(fileVersion);
    if (!expected.isValid()) return 0;
    const ZkLibVersion shown = availableRfcVersion();
    if (shown.isValid() && shown.m_major == expected.m_major && shown.m_minor == expected.m_minor &&
        shown.m_patch == expected.m_patch)
        return 0;
    postMessage(FwUpdateMessenger::info("RFC firmware version after the update: reader shows V" + printed(shown) +
                                        ", update file has V" + printed(expected)));
    return FwErr::VersionNotTaken;
}

// ---- version reports -------------------------------------------------------------------

// Controllers whose installed version is always reported: true when it
// differs from the new one.
bool FwUpdateThread::postFpgaVersionProgress(const std::string& version) {
    const ZkLibVersion installed = availableFpgaVersion();
    const ZkLibVersion next(version);
    postMessage(FwUpdateMessenger::info(fromToText("FPGA", installed, next)));
    return installed != next;
}

bool FwUpdateThread::postAccVersionProgress(const std::string& version) {
    const ZkLibVersion installed = availableAccVersion();
    const ZkLibVersion next(version);
    postMessage(FwUpdateMessenger::info(fromToText("ACC", installed, next)));
    return installed != next;
}

// A bank of 0 or above is written whatever the installed firmware is.
bool FwUpdateThread::postRfcVersionProgress(const std::string& version, int bank) {
    const ZkLibVersion next(version);
    if (bank >= 0) {
        postMessage(FwUpdateMessenger::info(toText("RFC (Bank " + std::to_string(bank) + ")", next)));
        return true;
    }
    const ZkLibVersion installed = availableRfcVersion();
    postMessage(FwUpdateMessenger::info(fromToText("RFC", installed, next)));
    return installed != next;
}

bool FwUpdateThread::postBlVersionProgress(const std::string& version) {
    return postOptionalFrom(*this, "boot loader", availableBlVersion(), ZkLibVersion(version));
}

bool FwUpdateThread::postWlanWendraVersionProgress(const std::string& version) {
    return postOptionalFrom(*this, "WLAN controller", availableWlanWendraVersion(), ZkLibVersion(version));
}

bool FwUpdateThread::postBceVersionProgress(const std::string& version) {
    return postOptionalFrom(*this, "barcode engine", availableBceVersion(), ZkLibVersion(version));
}

bool FwUpdateThread::postFileVersionProgress(const FwUpdateControllerInfo& entry) {
    return postOptionalFrom(*this, entry.firmwareFile, availableFileVersion(entry.controllerType),
                            ZkLibVersion(entry.firmwareVersion));
}

// Controllers whose installed version the reader does not report.
bool FwUpdateThread::postPccVersionProgress(const std::string& version) {
    postMessage(FwUpdateMessenger::info(toText("people counter controller", ZkLibVersion(version))));
    return true;
}

bool FwUpdateThread::postLedcVersionProgress(const std::string& version) {
    postMessage(FwUpdateMessenger::info(toText("LED controller", ZkLibVersion(version))));
    return true;
}

// ---- summary ---------------------------------------------------------------------------

void FwUpdateThread::postSummary() {
    postMessage(FwUpdateMessenger::event(FwMsgId::SummaryBegin));
    postMessage(FwUpdateMessenger::info("Reader Type ......... " + ReaderType::toString(readerType())));
    postMessage(FwUpdateMessenger::info("Device ID ........... " + readerInfo.deviceIdToHexString()));
    postMessage(FwUpdateMessenger::info("Selected File ....... " + updateFilePath));
    postMessage(FwUpdateMessenger::info("\nController Updates:"));
    for (const FwUpdateControllerInfo& entry : updateFile.controllerInfos) {
        const std::string& version = entry.firmwareVersion;
        switch (entry.controllerType) {
        case kFpga: postFpgaVersionProgress(version); break;
        case kRfc: postRfcVersionProgress(version, entry.bankNumber); break;
        case kAcc: postAccVersionProgress(version); break;
        case kBootLoader: postBlVersionProgress(version); break;
        case kPeopleCounter: postPccVersionProgress(version); break;
        case kExternalWlan: postWlanWendraVersionProgress(version); break;
        case kLedController: postLedcVersionProgress(version); break;
        case kBarcodeEngine: postBceVersionProgress(version); break;
        default:
            if (entry.controllerType >= kFirstGeneric) postFileVersionProgress(entry);
            break;
        }
    }
    postMessage(FwUpdateMessenger::event(FwMsgId::SummaryEnd));
}

}  // namespace Internal
}  // namespace KELM
