// Reader information, SAM, configuration-page and diagnostic caches. Every
// read parses into a fresh record and copies into the cache only after it
// succeeded, so a failed read leaves the cache as it was; a read whose
// operation then fails (its line check included) is taken back at the
// operation's end (ReaderBase::changesEnd).
#include "IntRdrBase.h"

namespace KELM {
namespace Internal {

namespace {

constexpr unsigned char kModeRfcFw = 0x00;
constexpr unsigned char kModeSam = 0x11;
constexpr unsigned char kModeRdCfg = 0x40;
constexpr unsigned char kModeWrCfg = 0x41;
constexpr unsigned char kModeDevice = 0x80;
constexpr unsigned char kLastInfoMode = 0x81;
constexpr unsigned char kLastDiagMode = 0x21;

// An exchange that did not complete: the communication library's codes.
// Reader statuses and the payload layer's own errors are above.
bool isExchangeFailure(int result) { return result < -299; }

}  // namespace

// Pages 0 to 10, 16, 48 and 63 of the type's EEPROM pages, the only pages
// that readers of types 76 and 78 let the configuration transfer touch.
ReaderInfo::CfgInfo ReaderBase::fixedPagePermissions(uint32_t type) {
    uint32_t ramPages, pages, pageSize;
    pageGeometry(type, ramPages, pages, pageSize);
    ReaderInfo::CfgInfo cfg;
    cfg.setNoOfCfgPages(pages);
    for (uint32_t p = 0; p <= 10; ++p) cfg.setPagePermitted(p, true);
    cfg.setPagePermitted(16, true);
    cfg.setPagePermitted(48, true);
    cfg.setPagePermitted(63, true);
    cfg.isRead = true;
    return cfg;
}

int ReaderBase::readReaderInfo(bool entire) {
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    ReaderInfo info;
    int result;
    if (!entire) {
        result = payload.readReaderInfo_66(plBuf, kModeRfcFw, info);
        lastResult.store(result);
        if (result != 0) return result;
        result = payload.readReaderInfo_66(plBuf, kModeDevice, info);
        lastResult.store(result);
    } else {
        result = payload.readReaderInfoAll_66(plBuf, info);
        lastResult.store(result);
        if (result > 0) {
            // A reader without the all-modes read: mode by mode.
            info.clear();
            result = payload.readReaderInfo_66(plBuf, kModeRfcFw, info);
            lastResult.store(result);
            if (result != 0) return result;
            for (unsigned int mode = kModeRfcFw + 1; mode <= kLastInfoMode; ++mode) {
                // A mode the reader refuses or answers badly keeps its
                // sub-record as it was; an exchange that failed ends the
                // read, since every further mode would fail the same way.
                ReaderInfo attempt = info;
                const int r = payload.readReaderInfo_66(plBuf, static_cast<unsigned char>(mode), attempt);
                if (r == 0) {
                    info = attempt;
                } else if (isExchangeFailure(r)) {
                    lastResult.store(r);
                    return r;
                }
            }
            result = 0;
            lastResult.store(0);
        }
    }
    if (result == 0) setReaderInfo(info);
    return result;
}

void ReaderBase::setReaderInfo(const ReaderInfo& info) {
    // The configuration lock comes before the cache's mutex; the images are
    // cleared only for another reader type.
    std::lock_guard<std::mutex> lock(configMutex);
    noteInfoChange();
    uint32_t type;
    {
        std::lock_guard<std::mutex> guard(infoMutex);
        cachedReaderInfo = info;
        // The reverse of the mirror of an identification: mode 0x00, the
        // device id and the scanner id; date, time and the other texts stay.
        const ReaderInfo::RfcFw& fw = info.rfcFw;
        ReaderIdentification& id = cachedIdentification;
        id.swMajor = fw.swMajor;
        id.swMinor = fw.swMinor;
        id.swDev = fw.swDev;
        id.hwRevision = fw.hwRevision;
        id.readerTypeLow = fw.readerTypeLow;
        id.readerRevision = fw.readerRevision;
        id.readerAssembly = fw.readerAssembly;
        id.extension = fw.extension;
        id.trTypes = fw.trTypes;
        id.rxBufferSize = fw.rxBufferSize;
        id.txBufferSize = fw.txBufferSize;
        id.configId = fw.configId;
        id.deviceId = info.deviceId();
        id.scannerId = info.deviceInfo.scannerId;
        type = (static_cast<uint32_t>(fw.readerAssembly) << 8) | fw.readerTypeLow;
    }
    if (type != readerType.load()) applyReaderType(type);
    if (type == 76 || type == 78) {
        const ReaderInfo::CfgInfo cfg = fixedPagePermissions(type);
        std::lock_guard<std::mutex> guard(infoMutex);
        cachedReaderInfo.rdCfgInfo = cfg;
        cachedReaderInfo.wrCfgInfo = cfg;
    }
}

ReaderInfo ReaderBase::readerInfo() const {
    std::lock_guard<std::mutex> lock(infoMutex);
    return cachedReaderInfo;
}

int ReaderBase::readSamInfo() {
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    ReaderInfo info;
    const int result = payload.readReaderInfo_66(plBuf, kModeSam, info);
    lastResult.store(result);
    if (result == 0) setSamInfo(info.samInfo);
    return result;
}

void ReaderBase::setSamInfo(const ReaderInfo::SamInfo& sam) {
    noteInfoChange();
    std::lock_guard<std::mutex> lock(infoMutex);
    cachedReaderInfo.samInfo = sam;
}

ReaderInfo::SamInfo ReaderBase::samInfo() const {
    std::lock_guard<std::mutex> lock(infoMutex);
    return cachedReaderInfo.samInfo;
}

int ReaderBase::readRdCfgInfo() {
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    ReaderInfo info;
    const int result = payload.readReaderInfo_66(plBuf, kModeRdCfg, info);
    lastResult.store(result);
    if (result == 0) setRdCfgInfo(info.rdCfgInfo);
    return result;
}

void ReaderBase::setRdCfgInfo(const ReaderInfo::CfgInfo& cfg) {
    noteInfoChange();
    std::lock_guard<std::mutex> lock(infoMutex);
    cachedReaderInfo.rdCfgInfo = cfg;
}

ReaderInfo::CfgInfo ReaderBase::rdCfgInfo() const {
    std::lock_guard<std::mutex> lock(infoMutex);
    return cachedReaderInfo.rdCfgInfo;
}

int ReaderBase::readWrCfgInfo() {
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    ReaderInfo info;
    const int result = payload.readReaderInfo_66(plBuf, kModeWrCfg, info);
    lastResult.store(result);
    if (result == 0) setWrCfgInfo(info.wrCfgInfo);
    return result;
}

void ReaderBase::setWrCfgInfo(const ReaderInfo::CfgInfo& cfg) {
    noteInfoChange();
    std::lock_guard<std::mutex> lock(infoMutex);
    cachedReaderInfo.wrCfgInfo = cfg;
}

ReaderInfo::CfgInfo ReaderBase::wrCfgInfo() const {
    std::lock_guard<std::mutex> lock(infoMutex);
    return cachedReaderInfo.wrCfgInfo;
}

int ReaderBase::readReaderDiagnostic() {
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    ReaderDiag diag;
    int result = payload.readReaderDiagAll_6E(plBuf, diag);
    lastResult.store(result);
    if (result > 0) {
        // Mode by mode; any mode read makes the whole read a success. An
        // exchange that failed ends the read with its error and stores
        // nothing, since every further mode would fail the same way.
        for (unsigned int mode = 0; mode <= kLastDiagMode; ++mode) {
            const int r = payload.readReaderDiag_6E(plBuf, static_cast<unsigned char>(mode), diag);
            if (r == 0) {
                lastResult.store(0);
            } else if (isExchangeFailure(r)) {
                lastResult.store(r);
                return r;
            }
        }
        result = lastResult.load();
    }
    if (result == 0) setReaderDiag(diag);
    return result;
}

void ReaderBase::setReaderDiag(const ReaderDiag& diag) {
    noteDiagChange();
    std::lock_guard<std::mutex> lock(diagMutex);
    cachedReaderDiag = diag;
    cachedReaderDiag.readerType = readerType.load();  // its report is worded by reader family
}

ReaderDiag ReaderBase::readerDiag() const {
    std::lock_guard<std::mutex> lock(diagMutex);
    return cachedReaderDiag;
}

}  // namespace Internal
}  // namespace KELM
