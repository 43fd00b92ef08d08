// Connections that do not start with the application's connect (listener
// mode, serial detection) and the routing of the communication library's
// application log.
#include <string>

#include "IntRdrBase.h"
#include "quirn.h"

namespace KELM {
namespace Internal {

namespace {
constexpr int kErrParameter = -120;  // "Command parameter error"
constexpr int kListenerParameterError = -5009;
}  // namespace

// ---------------------------------------------------------------- listener mode

// The switches of listener mode set the connect listener, the connect
// callbacks and the listener thread under the listen-mode mutex, so that
// calls on several threads end wholly on or wholly off. The wait for a
// running call of the replaced or removed listener comes after the mutex is
// released: that call may itself switch listener mode.
int ReaderBase::setConnectListener(IConnectListener* listener) {
    SignalConnection::Handover later;
    int result;
    {
        std::lock_guard<std::mutex> lock(listenModeMutex);
        result = applyConnectListener(listener, later);
    }
    signalConnection.awaitHandover(later);
    return result;
}

// The connect callbacks stay registered with no listener too: a connection
// accepted then is a new one all the same (cbConnect), and the worker
// drops the calls nobody listens to.
int ReaderBase::applyConnectListener(IConnectListener* listener, SignalConnection::Handover& later) {
    int result = signalConnection.setListener(listener, &later);
    if (result == 0) result = registerConnectCallbacks();
    lastResult.store(result);
    return result;
}

int ReaderBase::registerConnectCallbacks() {
    return QUIRN_SetReaderConnectedCallbacks(readerHandle(), this, &ReaderBase::cbConnect, &ReaderBase::cbDisconnect);
}

int ReaderBase::startListenerThread(const ListenerParam& param) {
    std::lock_guard<std::mutex> lock(listenModeMutex);
    return applyListenerStart(param);
}

int ReaderBase::applyListenerStart(const ListenerParam& param) {
    const std::string text = param.toString();
    // A TCP listener gives the empty text only for an address the text
    // cannot carry (a double quote, a zero byte): nothing listens then.
    const bool refused = text.empty() && param.type == 1;
    ownCode.store(refused ? kListenerParameterError : 0);
    if (refused) {
        lastResult.store(kListenerParameterError);
        return kListenerParameterError;
    }
    int result = registerConnectCallbacks();
    if (result == 0) result = QUIRN_StartListener(readerHandle(), text.c_str());
    lastResult.store(result);
    return result;
}

int ReaderBase::stopListenerThread() {
    std::lock_guard<std::mutex> lock(listenModeMutex);
    const int result = QUIRN_StopListener(readerHandle());
    lastResult.store(result);
    return result;
}

int ReaderBase::startListenerMode(const ListenerParam& param, IConnectListener* listener) {
    SignalConnection::Handover later;
    int result;
    {
        std::lock_guard<std::mutex> lock(listenModeMutex);
        result = applyConnectListener(listener, later);
        if (result == 0) result = applyListenerStart(param);
    }
    signalConnection.awaitHandover(later);
    return result;
}

int ReaderBase::stopListenerMode() {
    SignalConnection::Handover later;
    int result;
    {
        std::lock_guard<std::mutex> lock(listenModeMutex);
        result = QUIRN_StopListener(readerHandle());
        lastResult.store(result);
        if (result == 0) result = applyConnectListener(nullptr, later);
    }
    signalConnection.awaitHandover(later);
    return result;
}

// Both run on libquirn's thread: they only hand the event to the worker.
void ReaderBase::cbConnect(int32_t handle, void* context, const char* peer) {
    if (context == nullptr) return;
    ReaderBase& self = *static_cast<ReaderBase*>(context);
    const std::string text = peer != nullptr ? peer : "";
    ZK_LOG(self.logger.get(), Logger::KelmLogger::kLogCallback, " RH=" << self.readerHandle() << "/" << handle,
           "PeerInfo=" << text);
    self.signalConnection.emitSignalConnect(text);
}

// In the accept of a one-port reader, before its connection serves any
// command: the commands go over this new connection, perhaps to another
// reader, even of another type, so the pages of the last one are forgotten
// here and the reader counts as of no type (no image, no parameter names)
// until its reader information or identification names it. Pages read
// after that are the new reader's and stay.
void ReaderBase::cbAccepted(int32_t, void* context) {
    if (context == nullptr) return;
    ReaderBase& self = *static_cast<ReaderBase*>(context);
    {
        std::lock_guard<std::mutex> lock(self.configMutex);
        self.applyReaderType(0);
    }
    self.forgetConfigPages();
}

void ReaderBase::cbDisconnect(int32_t handle, void* context) {
    if (context == nullptr) return;
    ReaderBase& self = *static_cast<ReaderBase*>(context);
    ZK_LOG(self.logger.get(), Logger::KelmLogger::kLogCallback, " RH=" << self.readerHandle() << "/" << handle, "");
    self.signalConnection.emitSignalDisconnect();
}

// ---------------------------------------------------------------- serial detection

int ReaderBase::setDetectSerialListener(IComDetListener* listener) {
    {
        std::lock_guard<std::mutex> lock(connectorMutex);
        detectSerialListener = listener;
    }
    const int result = listener != nullptr
                           ? QUIRN_SetDetectSerialCallback(readerHandle(), this, &ReaderBase::cbDetectSerial)
                           : QUIRN_SetDetectSerialCallback(readerHandle(), nullptr, nullptr);
    lastResult.store(result);
    return result;
}

// Runs the detection on this thread; libquirn reports each setting it is
// about to try through cbDetectSerial before it tries it.
int ReaderBase::detectSerial(const DetectorSerial& detector) {
    std::lock_guard<std::recursive_mutex> lock(commandMutex);
    {
        std::lock_guard<std::mutex> guard(connectorMutex);
        connector = Connector();
    }
    // A device the text cannot carry gives the empty text, which the
    // detection refuses (-5005) before it opens anything.
    const std::string text = detector.toString();
    const int result = QUIRN_DetectSerial(readerHandle(), text.c_str());
    lastResult.store(result);
    if (result != 0) return result;
    Connector found;
    const char* foundText = QUIRN_GetConnector(readerHandle());
    found.connectorFromString(foundText != nullptr ? foundText : "");
    found.receiveTimeout = QUIRN_GetReceiveTimeout(readerHandle());
    forgetConfigPages();
    std::lock_guard<std::mutex> guard(connectorMutex);
    connector = found;
    return 0;
}

void ReaderBase::cbDetectSerial(int32_t handle, void* context, const char* connectorText) {
    if (context == nullptr) return;
    ReaderBase& self = *static_cast<ReaderBase*>(context);
    IComDetListener* listener;
    {
        std::lock_guard<std::mutex> lock(self.connectorMutex);
        listener = self.detectSerialListener;
    }
    const std::string text = connectorText != nullptr ? connectorText : "";
    Logger::KelmLogger* log = self.logger.get();
    if (listener == nullptr) {
        ZK_LOG(log, Logger::KelmLogger::kLogCallback, " RH=" << self.readerHandle() << "/" << handle, "No listener");
        return;
    }
    ZK_LOG(log, Logger::KelmLogger::kLogCallback, " RH=" << self.readerHandle() << "/" << handle,
           "connector=" << text);
    Connector tried;
    tried.connectorFromString(text);
    listener->onTryDetect(tried);
}

// ---------------------------------------------------------------- application logging

int ReaderBase::startAppLogging(const AppLoggingParam& param) {
    // The communication library takes both texts up to their first zero
    // byte: one inside would log into another file or to another host.
    const auto holdsZero = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (holdsZero(param.logFile()) || holdsZero(param.logUdpIpAddress())) {
        lastResult.store(kErrParameter);
        return kErrParameter;
    }
    const int handle = readerHandle();
    int result = param.isQueueLogging() ? QUIRN_SetAppLoggingCallback(handle, this, &ReaderBase::cbLogToApplication)
                                        : QUIRN_SetAppLoggingCallback(handle, nullptr, nullptr);
    if (result == 0) result = QUIRN_SetAppLoggingFilename(handle, param.logFile().c_str());
    if (result == 0)
        result = QUIRN_SetAppLoggingUdpDestination(handle, param.logUdpIpAddress().c_str(), param.logUdpPort());
    lastResult.store(result);
    return result;
}

int ReaderBase::startAppLogging(const std::string& logFile) {
    AppLoggingParam param;
    param.useQueueLogging(true);
    param.useFileLogging(logFile);
    return startAppLogging(param);
}

int ReaderBase::stopAppLogging() {
    int result = QUIRN_SetAppLoggingCallback(readerHandle(), nullptr, nullptr);
    if (result == 0) result = QUIRN_SetAppLoggingFilename(readerHandle(), "");
    lastResult.store(result);
    return result;
}

// On the thread that writes the line, inside libquirn's log lock: only the
// queue's own mutex is taken here.
void ReaderBase::cbLogToApplication(int32_t, void* context, const char* line) {
    if (context == nullptr || line == nullptr) return;
    ReaderBase& self = *static_cast<ReaderBase*>(context);
    ZK_LOG(self.logger.get(), Logger::KelmLogger::kLogCallback, "", "message=" << line);
    try {
        std::unique_ptr<const std::string> entry = std::make_unique<const std::string>(line);
        self.logLineQueue.push(entry);
    } catch (...) {
        // A line that cannot be stored is lost; the writer goes on.
    }
}

}  // namespace Internal
}  // namespace KELM
