// Reader base: construction and deletion, the connection, the reader type
// with its configuration geometry, the identification, the receive timeout
// and the texts of the last result.
#include "IntRdrBase.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "HexConvert.h"
#include "KelmErrorCode.h"
#include "quirn.h"
#include "quirnMarked.h"

namespace KELM {
namespace Internal {

namespace {

constexpr int kConnectionParameterError = -5003;
constexpr int kListenerParameterError = -5009;
constexpr int kTerminated = -5011;
constexpr int kDisconnectedByPeer = -5012;
constexpr int kNotConnected = -5018;
constexpr int kUnknownReaderType = -101;
// Codes of the communication library and its plug-ins lie below this,
// except for the XML layer's, which a configuration file load leaves.
constexpr int kFirstLibraryCode = -300;
constexpr int kFirstXmlCode = -500;
constexpr int kLastXmlCode = -599;

// The communication library's own wording of the codes that the reader core
// stores itself (ReaderBase::ownCode): a text it refuses, a post-connect
// delay ended.
std::string ownCodeText(int code) {
    switch (code) {
    case kConnectionParameterError: return "QUIRN error -5003: Connection parameter error";
    case kListenerParameterError: return "QUIRN error -5009: Listener parameter error";
    case kTerminated: return "QUIRN error -5011: Communication is terminated";
    case kNotConnected: return "QUIRN error -5018: Not connected";
    default: return std::string();
    }
}

bool isCommunicationCode(int code) {
    return code <= kFirstLibraryCode && !(code <= kFirstXmlCode && code >= kLastXmlCode);
}
// Room of a reader's answer that the framing takes besides the payload.
constexpr uint32_t kFrameOverhead = 8;

std::string lowerHex2(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%02x", static_cast<unsigned int>(value));
    return buffer;
}

}  // namespace

ReaderBase::ReaderBase(RequestMode mode) : requestMode(mode) {
    // Request mode 1 asks for the two-channel model, every other for one channel.
    const int32_t code = QUIRN_Create(mode == UniDirectional ? 1 : 2, nullptr);
    const int32_t handle = code >= 0 ? code : 0;
    plBuf.readerHandle = handle;
    requestBuf.readerHandle = handle;

    logger = std::make_unique<Logger::KelmLogger>(handle);
    payload.setLogger(logger.get());
    listenerWorker.setLogger(logger.get());
    if (code < 0) {
        ZK_LOG_ERROR(logger, Logger::KelmLogger::kLogReaderBase, "", "QUIRN_Create() failed with error=" << code);
    } else {
        // A reader accepted in listener mode is a new connection: its pages
        // are forgotten in the accept itself (the deletion removes this).
        QUIRN_SetReaderAcceptedCallback(handle, this, &ReaderBase::cbAccepted);
        QUIRN_SetConnectionEndedCallback(handle, this, &ReaderBase::cbConnectionEnded);
    }

    eventInfoQueue.setDropReport(&ReaderBase::reportQueueDrop, this, "Event notice");
    tagItemQueue.setDropReport(&ReaderBase::reportQueueDrop, this, "Tag item");
    diagEventQueue.setDropReport(&ReaderBase::reportQueueDrop, this, "Diagnostic event");
    brmItemQueue.setDropReport(&ReaderBase::reportQueueDrop, this, "Buffered-read");
    tagEventQueue.setDropReport(&ReaderBase::reportQueueDrop, this, "Tag event");
    inputEventQueue.setDropReport(&ReaderBase::reportQueueDrop, this, "Input event");
    logLineQueue.setDropReport(&ReaderBase::reportQueueDrop, this, "Log line");
    eventInfoQueue.setMaxItemCount(1000);
    diagEventQueue.setMaxItemCount(100);
    inputEventQueue.setMaxItemCount(100);
    brmItemQueue.setMaxItemCount(10000);
    tagEventQueue.setMaxItemCount(10000);
    logLineQueue.setMaxItemCount(50000);
}

ReaderBase::~ReaderBase() {
    {
        std::lock_guard<std::mutex> lock(callMutex);
        closing = true;
        callState.fetch_or(1u);
    }
    callsChanged.notify_all();
    // Pending listener calls are dropped at once; a running one may wait in
    // a command, which the deletion below ends.
    listenerWorker.drop();
    // Ends every wait inside the communication library (a transceive of
    // another thread included), then frees the handle; calls still inside
    // this object get the invalid-handle error from now on.
    QUIRN_Delete(readerHandle());
    // No callback comes any more: wait until no listener call runs (at once
    // when this runs inside one).
    signalNotification.setListener(nullptr);
    signalConnection.setListener(nullptr);
    {
        std::unique_lock<std::mutex> lock(callMutex);
        callsChanged.wait(lock, [this] { return callState.load() == 1u; });
    }
    listenerWorker.setLogger(nullptr);
    payload.setLogger(nullptr);
    logger.reset();
}

void ReaderBase::reportQueueDrop(void* context, const char* queue, uint32_t count) {
    const ReaderBase& self = *static_cast<const ReaderBase*>(context);
    if (Logger::KelmLogger* log = self.logger.get())
        ZK_LOG_ERROR(log, Logger::KelmLogger::kLogReaderBase, "",
                     queue << " queue full: " << count << (count == 1 ? " entry" : " entries") << " dropped");
}

void ReaderBase::enterCall() const { callState.fetch_add(2u); }

// Before the deletion has begun a call leaves without the lock: the exchange
// fails, and the call takes the locked way, should the deletion begin
// meanwhile. Once it has begun, the count goes down and the deletion is woken
// with the mutex held, so that the deletion cannot pass its wait (and destroy
// the mutex and condition) before this call is done with them.
void ReaderBase::leaveCall() const {
    unsigned state = callState.load();
    while ((state & 1u) == 0)
        if (callState.compare_exchange_weak(state, state - 2u)) return;
    std::lock_guard<std::mutex> lock(callMutex);
    if (callState.fetch_sub(2u) == 3u) callsChanged.notify_all();
}

int ReaderBase::readerHandle() const { return plBuf.readerHandle; }

void ReaderBase::writeExternalLogMessage(const std::string& component, const std::string& time,
                                         const std::string& header, const std::string& message) {
    logger->writeLogLine(ZkLoggerBase::toLineString(component, time, header, message));
}

int ReaderBase::connect(const Connector& c) {
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    Connector before;
    {
        std::lock_guard<std::mutex> guard(connectorMutex);
        before = connector;
        connector = c;
    }
    const int result = connectWith(c);
    // A connect refused beside a live connection leaves that connection as
    // it was, its connector for a reconnect included.
    if (result != 0 && isConnected()) {
        std::lock_guard<std::mutex> guard(connectorMutex);
        connector = before;
    }
    return result;
}

int ReaderBase::reconnect() {
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    return connectWith(currentConnector());
}

int ReaderBase::connectWith(const Connector& c) {
    const std::string text = c.connectorToString();
    // A connector of a transport gives the empty text only when a field
    // holds what the text cannot carry (a double quote, a zero byte):
    // nothing is opened for it.
    const bool refused = text.empty() && c.type >= 1 && c.type <= 5;
    ownCode.store(refused ? kConnectionParameterError : 0);
    if (refused) {
        lastResult.store(kConnectionParameterError);
        return kConnectionParameterError;
    }
    const int result = QUIRN_ConnectByHost(readerHandle(), text.c_str());
    lastResult.store(result);
    if (result == 0) forgetConfigPages();
    // The timeout of a live connection beside which the connect was refused
    // stays that connection's.
    if (result == 0 || !isConnected()) {
        // The connector's timeout is the application's setting.
        std::lock_guard<std::mutex> lock(timeoutMutex);
        QUIRN_SetReceiveTimeout(readerHandle(), c.receiveTimeout);
        ++timeoutSettings;
    }
    return result;
}

// The reader at the other end may be another one, even of the same type:
// pages read from or meant for the last reader must neither be read as this
// one's nor written into it, and the pages it permits are its own too (a
// complete read would skip a page the new reader permits). After a connect
// by the host, type, geometry and access-ID map stay until the new reader
// names its type (an accepted reader has none, cbAccepted); the fixed
// permissions of types 76 and 78 stay with the type. The images now belong
// to the new connection: a page write sends its bytes over it alone.
void ReaderBase::forgetConfigPages() {
    std::lock_guard<std::mutex> lock(configMutex);
    // Read within the accept too, where it is already the accepted one's.
    connectionSerial.store(QUIRN_ConnectionSerial(readerHandle()));
    ramImage.clear();
    eepromImage.clear();
    const uint32_t type = readerType.load();
    ReaderInfo::CfgInfo cfg;
    if (type == 76 || type == 78) cfg = fixedPagePermissions(type);
    std::lock_guard<std::mutex> guard(infoMutex);
    cachedReaderInfo.rdCfgInfo = cfg;
    cachedReaderInfo.wrCfgInfo = cfg;
}

// ---------------------------------------------------------------- the commit point of an operation

// The record opens with the outermost operation of this thread; a nested one
// adds to it.
void ReaderBase::changesBegin() {
    if (operationDepth != 1 || pending.open) return;
    pending.open = true;
    pending.connection = connectionSerial.load();
}

bool ReaderBase::recordingChanges() const {
    // Another thread (libquirn's, in an accept or a reader's request) never
    // reads the record.
    return operationThread.load() == std::this_thread::get_id() && pending.open;
}

void ReaderBase::noteTypeChange() {
    if (!recordingChanges() || pending.typeSaved) return;
    pending.typeSaved = true;
    pending.type = readerType.load();
    pending.ram = ramImage;
    pending.eeprom = eepromImage;
}

void ReaderBase::notePage(bool eeprom, uint32_t page, bool written) {
    if (!recordingChanges()) return;
    (written ? pending.writtenPages : pending.readPages)[eeprom ? 1 : 0].insert(page);
}

void ReaderBase::noteInfoChange() {
    if (!recordingChanges() || pending.infoSaved) return;
    std::lock_guard<std::mutex> guard(infoMutex);
    pending.infoSaved = true;
    pending.info = cachedReaderInfo;
    pending.id = cachedIdentification;
}

void ReaderBase::noteDiagChange() {
    if (!recordingChanges() || pending.diagSaved) return;
    std::lock_guard<std::mutex> guard(diagMutex);
    pending.diagSaved = true;
    pending.diag = cachedReaderDiag;
}

void ReaderBase::changesEnd(int verdict) {
    if (operationDepth != 1 || !pending.open) return;
    pending.open = false;
    PendingChanges& done = pending;
    const bool recorded = done.typeSaved || done.infoSaved || done.diagSaved || !done.readPages[0].empty() ||
                          !done.readPages[1].empty() || !done.writtenPages[0].empty() ||
                          !done.writtenPages[1].empty();
    // Most operations (a transceive, a tag command) change nothing here.
    if (!recorded) return;
    // A reader status as the verdict has passed the line check (a failed
    // one makes the verdict -5041): every answer was the reader's own, and
    // what it refused was never taken.
    if (verdict < 0) {
        std::lock_guard<std::mutex> lock(configMutex);
        // Since another connection was made, the images and records are that
        // connection's: nothing of the last reader comes back into them, but
        // what the failed operation read stays out.
        const bool sameConnection = done.connection == connectionSerial.load();
        if (sameConnection && done.typeSaved) {
            applyReaderType(done.type);
            ramImage = done.ram;
            eepromImage = done.eeprom;
        }
        if (sameConnection && done.infoSaved) {
            std::lock_guard<std::mutex> guard(infoMutex);
            cachedReaderInfo = done.info;
            cachedIdentification = done.id;
        }
        if (sameConnection && done.diagSaved) {
            std::lock_guard<std::mutex> guard(diagMutex);
            cachedReaderDiag = done.diag;
        }
        for (int eeprom = 0; eeprom < 2; ++eeprom) {
            ConfigMemory& image = getConfigMemory(eeprom != 0);
            for (uint32_t page : done.readPages[eeprom]) image.dropPage(page);
            for (uint32_t page : done.writtenPages[eeprom])
                if (image.isPageValid(page)) image.modifiedPages.insert(page);
        }
    }
    done = PendingChanges();
}

// Neither disconnect takes the command lock: closing the host side ends a
// command that another thread is waiting in, and a connect's post-connect
// delay.
int ReaderBase::disconnect() {
    const int result = QUIRN_DisconnectByHost(readerHandle());
    lastResult.store(result);
    noteConnectionEnd(false);
    return result;
}

int ReaderBase::disconnectWithoutError() {
    const int result = QUIRN_DisconnectByHost(readerHandle());
    noteConnectionEnd(false);
    return result;
}

void ReaderBase::noteConnectionEnd(bool terminated) {
    {
        std::lock_guard<std::mutex> lock(callMutex);
        ++(terminated ? ends.terminates : ends.disconnects);
    }
    callsChanged.notify_all();
}

void ReaderBase::cbConnectionEnded(int32_t, void* context) {
    if (context == nullptr) return;
    ReaderBase& self = *static_cast<ReaderBase*>(context);
    {
        std::lock_guard<std::mutex> lock(self.callMutex);
        ++self.ends.closedByReader;
    }
    self.callsChanged.notify_all();
}

ReaderBase::ConnectionEnds ReaderBase::connectionEnds() const {
    std::lock_guard<std::mutex> lock(callMutex);
    return ends;
}

int ReaderBase::waitPostConnectDelay(int milliseconds, ConnectionEnds since) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(callMutex);
    for (;;) {
        // wait_until resumes after every early wake until the deadline passes.
        const bool ended = callsChanged.wait_until(lock, deadline, [this, &since] {
            return closing.load() || ends.terminates != since.terminates || ends.disconnects != since.disconnects ||
                   ends.closedByReader != since.closedByReader;
        });
        // The deletion ends every wait itself; what follows fails by itself.
        if (closing.load()) return 0;
        if (!ended) {
            // A connection the reader closed meanwhile fails the connect
            // here, not with the first command after it.
            lock.unlock();
            const bool connected = isConnected();
            lock.lock();
            if (connected) return 0;
            ownCode.store(kNotConnected);
            lastResult.store(kNotConnected);
            return kNotConnected;
        }
        int result = 0;
        if (ends.terminates != since.terminates) {
            result = kTerminated;
        } else {
            // A disconnect (or the end of the last connection) that came
            // before the connection was made leaves it open: the delay goes
            // on.
            since.disconnects = ends.disconnects;
            since.closedByReader = ends.closedByReader;
            lock.unlock();
            if (!isConnected()) result = kNotConnected;
            lock.lock();
        }
        if (result != 0) {
            ownCode.store(result);
            lastResult.store(result);
            return result;
        }
    }
}

bool ReaderBase::isDisconnectByPeerError() const { return lastResult.load() == kDisconnectedByPeer; }

bool ReaderBase::isConnected() const {
    const char* state = QUIRN_GetConnectionState(readerHandle());
    if (state == nullptr) return false;
    return std::strstr(state, requestMode == UniDirectional ? "AppCh=Con" : "SingleCh=Con") != nullptr;
}

int ReaderBase::portHandle() const { return QUIRN_GetLowLevelPortHandle(readerHandle()); }

int ReaderBase::terminate() {
    const int result = QUIRN_Terminate(readerHandle());
    noteConnectionEnd(true);
    return result;
}

Connector ReaderBase::currentConnector() const {
    std::lock_guard<std::mutex> lock(connectorMutex);
    return connector;
}

int ReaderBase::setReceiveTimeout(int milliseconds) {
    int result;
    {
        std::lock_guard<std::mutex> lock(timeoutMutex);
        result = QUIRN_SetReceiveTimeout(readerHandle(), milliseconds);
        if (result == 0) ++timeoutSettings;
    }
    lastResult.store(result);
    return result;
}

ReaderBase::CommandTimeout::CommandTimeout(ReaderBase& reader) : base(reader) {
    std::lock_guard<std::mutex> lock(base.timeoutMutex);
    savedMs = QUIRN_GetReceiveTimeout(base.readerHandle());
    settings = base.timeoutSettings;
}

ReaderBase::CommandTimeout::~CommandTimeout() {
    if (!raised) return;
    std::lock_guard<std::mutex> lock(base.timeoutMutex);
    // A timeout the application set meanwhile is its own: it stays.
    if (base.timeoutSettings == settings) base.setCommandReceiveTimeout(savedMs);
}

int ReaderBase::CommandTimeout::set(int milliseconds) {
    if (milliseconds < 0) return 0;
    std::lock_guard<std::mutex> lock(base.timeoutMutex);
    // Once the application has set a timeout, the command leaves it alone.
    if (base.timeoutSettings != settings) return 0;
    const int result = base.setCommandReceiveTimeout(milliseconds);
    if (result == 0) raised = true;
    return result;
}

int ReaderBase::CommandTimeout::restore() {
    if (!raised) return 0;
    std::lock_guard<std::mutex> lock(base.timeoutMutex);
    if (base.timeoutSettings != settings) return 0;
    const int result = base.setCommandReceiveTimeout(savedMs);
    if (result == 0) raised = false;
    return result;
}

int ReaderBase::setCommandReceiveTimeout(int milliseconds) {
    return QUIRN_SetReceiveTimeout(readerHandle(), milliseconds);
}

int ReaderBase::receiveTimeout() {
    lastResult.store(0);
    const int result = QUIRN_GetReceiveTimeout(readerHandle());
    if (result < 0) lastResult.store(result);
    return result;
}

bool ReaderBase::pageGeometry(uint32_t type, uint32_t& ramPages, uint32_t& eepromPages, uint32_t& pageSize) {
    ramPages = eepromPages = pageSize = 0;
    switch (type) {
    case 45: case 50: case 51: case 52: case 54: case 60: case 61: case 62: case 63: case 64: case 76:
    case 77: case 78: case 84: case 86: case 91: case 100: case 101: case 114: case 115: case 116:
    case 130: case 131: case 351: case 607: case 863:
        ramPages = eepromPages = 64;
        pageSize = 14;
        return true;
    case 31: case 82: case 83: case 85: case 89: case 111: case 113:
        ramPages = eepromPages = 16;
        pageSize = 14;
        return true;
    case 33:
        ramPages = eepromPages = 8;
        pageSize = 14;
        return true;
    case 43:
        ramPages = eepromPages = 91;
        pageSize = 30;
        return true;
    case 44:
        ramPages = eepromPages = 87;
        pageSize = 30;
        return true;
    case 94:
        ramPages = eepromPages = 88;
        pageSize = 30;
        return true;
    case 398: case 654:
        ramPages = eepromPages = 144;
        pageSize = 62;
        return true;
    case 303:
        ramPages = eepromPages = 145;
        pageSize = 62;
        return true;
    case 140: case 396: case 652:
        eepromPages = 144;  // no configuration memory in RAM
        pageSize = 62;
        return true;
    case 16: case 141:
        return true;  // no configuration memory at all
    default:
        return false;
    }
}

int ReaderBase::setReaderType(uint32_t type) {
    std::lock_guard<std::mutex> lock(configMutex);
    const int result = applyReaderType(type);
    lastResult.store(result);
    return result;
}

// Caller holds configMutex. Sets the type, resizes and clears both images
// and loads the type's access-ID map; -101 for a type the core does not know.
int ReaderBase::applyReaderType(uint32_t type) {
    noteTypeChange();
    readerType.store(type);
    uint32_t ramPages, eepromPages, pageSize;
    const int result = pageGeometry(type, ramPages, eepromPages, pageSize) ? 0 : kUnknownReaderType;
    ramImage.setSizes(ramPages, ramPages != 0 ? pageSize : 0);
    eepromImage.setSizes(eepromPages, eepromPages != 0 ? pageSize : 0);
    configPosition.setReaderType(type);
    return result;
}

void ReaderBase::setReaderId(const ReaderIdentification& id, uint32_t carried) {
    // Also called on libquirn's thread for an identification the reader
    // sends: it takes no command lock. The configuration lock comes before
    // the cache's mutex; the images are cleared only for another type.
    std::lock_guard<std::mutex> lock(configMutex);
    noteInfoChange();
    {
        std::lock_guard<std::mutex> guard(infoMutex);
        ReaderIdentification& stored = cachedIdentification;
        if ((carried & kIdDate) != 0) {
            stored.dateTime.year = id.dateTime.year;
            stored.dateTime.month = id.dateTime.month;
            stored.dateTime.day = id.dateTime.day;
        }
        if ((carried & kIdTime) != 0) {
            stored.dateTime.hour = id.dateTime.hour;
            stored.dateTime.minute = id.dateTime.minute;
            stored.dateTime.second = id.dateTime.second;
            stored.dateTime.millisecond = id.dateTime.millisecond;
        }
        std::string ReaderIdentification::*const texts[] = {&ReaderIdentification::scannerId, &ReaderIdentification::text2,
                                                            &ReaderIdentification::text3, &ReaderIdentification::text4};
        for (size_t i = 0; i < 4; ++i)
            if ((carried & kIdTexts[i]) != 0) stored.*texts[i] = id.*texts[i];
        ReaderInfo::DeviceInfo& device = cachedReaderInfo.deviceInfo;
        if ((carried & kIdTexts[0]) != 0) {
            device.isScannerIdRead = true;
            device.scannerId = id.scannerId;
        }
        if ((carried & kIdBlock) == 0) return;
        stored.deviceId = id.deviceId;
        stored.swMajor = id.swMajor;
        stored.swMinor = id.swMinor;
        stored.swDev = id.swDev;
        stored.hwRevision = id.hwRevision;
        stored.readerTypeLow = id.readerTypeLow;
        stored.trTypes = id.trTypes;
        stored.rxBufferSize = id.rxBufferSize;
        stored.txBufferSize = id.txBufferSize;
        stored.readerRevision = id.readerRevision;
        stored.readerAssembly = id.readerAssembly;
        stored.extension = id.extension;
        stored.configId = id.configId;
        // The identification's fields in the sub-records of modes 0x00, 0x80 and 0x81.
        ReaderInfo::RfcFw& fw = cachedReaderInfo.rfcFw;
        fw.isRead = true;
        fw.swMajor = id.swMajor;
        fw.swMinor = id.swMinor;
        fw.swDev = id.swDev;
        fw.hwRevision = id.hwRevision;
        fw.readerTypeLow = id.readerTypeLow;
        fw.readerRevision = id.readerRevision;
        fw.readerAssembly = id.readerAssembly;
        fw.extension = id.extension;
        fw.trTypes = id.trTypes;
        fw.rxBufferSize = id.rxBufferSize;
        fw.txBufferSize = id.txBufferSize;
        fw.configId = id.configId;
        device.isRead = true;
        device.deviceId = id.deviceId;
    }
    const uint32_t type = (static_cast<uint32_t>(id.readerAssembly) << 8) | id.readerTypeLow;
    if (type != readerType.load()) applyReaderType(type);
}

uint32_t ReaderBase::identificationBlocks(const ZkPayl& payload) {
    // [0x2A][status], two bytes without meaning here, then the flag word.
    if (payload.m_length < 8 || payload.m_length > ZkPayl::kMaxPayload) return 0;
    const unsigned char* c = payload.m_data + 4;
    return (static_cast<uint32_t>(c[0]) << 24) | (static_cast<uint32_t>(c[1]) << 16) |
           (static_cast<uint32_t>(c[2]) << 8) | c[3];
}

ReaderIdentification ReaderBase::readerId() const {
    std::lock_guard<std::mutex> lock(infoMutex);
    return cachedIdentification;
}

int ReaderBase::readReaderId() {
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    ReaderIdentification id;
    const int result = payload.readReaderIdentification_2A(plBuf, id);
    lastResult.store(result);
    if (result == 0) setReaderId(id, identificationBlocks(plBuf.response));
    return result;
}

// The largest request payload the reader takes: its receive buffer less
// the framing, 0 for a buffer smaller than the framing, and never more than
// a payload holds.
uint32_t ReaderBase::maxRxPayloadSizeOfReader() const {
    std::lock_guard<std::mutex> lock(infoMutex);
    if (!cachedIdentification.isValid()) return 0;
    const uint32_t size = cachedIdentification.rxBufferSize;
    if (size <= kFrameOverhead) return 0;
    const uint32_t room = size - kFrameOverhead;
    return room < ZkPayl::kMaxPayload ? room : ZkPayl::kMaxPayload;
}

std::string ReaderBase::getLastErrorText() const {
    const int result = lastResult.load();
    if (result != 0 && result == ownCode.load()) return ownCodeText(result);
    if (isCommunicationCode(result)) {
        const char* text = QUIRN_GetLastErrorText(readerHandle());
        return text != nullptr ? std::string(text) : std::string();
    }
    return ErrorCode::toString(result);
}

std::string ReaderBase::errorToLogString() const {
    const int result = lastResult.load();
    if (result < 0) return "LibError=" + std::to_string(result) + ": " + getLastErrorText();
    if (result == 0x95 || result == 0x96) return "IsoErr=0x" + lowerHex2(static_cast<int>(lastIsoError.load()));
    return "RdrState=0x" + lowerHex2(result) + ": " + ReaderStatus::toString(result);
}

}  // namespace Internal
}  // namespace KELM
