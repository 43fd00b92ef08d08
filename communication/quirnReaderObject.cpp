// The reader object: construction and destruction, host connections,
// transceive, terminate, plug-in and listener creation, listener mode and
// serial detection. The channel objects it drives are in quirnReader.cpp.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "devices/quirnPluginBle.h"
#include "devices/quirnPluginCom.h"
#include "devices/quirnPluginGadget.h"
#include "devices/quirnPluginUsb.h"
#include "quirnPluginCust.h"
#include "quirnLogger.h"
#include "quirnPluginTcp.h"
#include "quirnReader.h"
#include "zkParameter.h"

#define READER_LOG(message) QUIRN_LOG(m_logger.get(), QuirnLogger::kLogReader, message)
#define READER_ERROR(message) QUIRN_LOG_ERROR(m_logger.get(), QuirnLogger::kLogReader, message)

namespace {

// Indexes the transmitter and receiver arrays as well as the constructor's local stack array, so
// the order there must stay single, app, reader.
enum StackIndex { kSingle = 0, kApp = 1, kRdr = 2 };

// Decimal number as detection texts give it; no digits give 0.
int32_t signedValue(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// Zero and negative values return at once, so a detection delay of 0 means no pause.
void sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Handles run from 1 to 0x0FFFFFFF. When the counter reaches 0x10000000 its low 28 bits are 0, so
// it steps on to 0x10000001 and the handle given is 1 again. The result is therefore positive,
// which leaves 0 free as the start value of the handle walk.
int32_t QuirnReader::nextReaderHandle() {
    static std::mutex mutex;
    static uint32_t current = 0;
    std::lock_guard<std::mutex> lock(mutex);
    ++current;
    // The masked value 0 is never handed out.
    if ((current & 0x0FFFFFFFu) == 0) ++current;
    return static_cast<int32_t>(current & 0x0FFFFFFFu);
}

// Only a stack wired with canListen gets the accept function. In two-port mode that is the reader
// channel, while the app channel is connected by the host alone.
void QuirnReader::wireStack(QuirnStack& stack, const char* name, bool canListen) {
    stack.m_channelName = name;
    if (canListen) stack.m_acceptFunction = &QuirnReader::listenerAccepted;
}

// The logger is built from m_readerHandle, so the handle must stay declared before m_logger in the
// class. All three stacks get their back pointers and frame generation in either mode, but only
// the channels of the chosen mode get a transmitter, a receiver and the objects that drive them.
QuirnReader::QuirnReader(int32_t mode, const char* connector)
    : m_mode(mode), m_readerHandle(nextReaderHandle()), m_logger(new QuirnLogger(m_readerHandle)) {
    READER_LOG(" QUIRN Version: " << Quirn::versionText() << " - Creating module ...");
    QuirnStack* stacks[3] = {&m_singleStack, &m_appStack, &m_rdrStack};
    const unsigned char generation = isOnePort() ? ZkProt::kGenEnhanced : ZkProt::kGenAdvanced;
    for (QuirnStack* s : stacks) {
        s->m_generation = generation;
        s->m_readerHandle = m_readerHandle;
        s->m_reader = this;
        s->m_logger = m_logger.get();
    }
    // The arrays own the transmitter and receiver; the stack only borrows them through raw
    // pointers, which the destructor has to clear before it frees the objects.
    auto giveChannel = [&](StackIndex i) {
        m_transmitters[i].reset(new QuirnTransmit(stacks[i]));
        m_receivers[i].reset(new QuirnReceive(stacks[i]));
        stacks[i]->m_transmitter = m_transmitters[i].get();
        stacks[i]->m_receiver = m_receivers[i].get();
    };
    if (isOnePort()) {
        if (connector != nullptr) m_singleStack.m_connector = connector;
        giveChannel(kSingle);
        wireStack(m_singleStack, "SingleCh", true);
        m_transceiver1P.reset(new QuirnAppTransceive1P(&m_singleStack));
        m_callback1P.reset(new QuirnAppCallback1P(&m_singleStack));
        // Built last because it is handed raw pointers to the transceiver and callback objects,
        // which must exist by then and outlive it.
        m_receiver1P.reset(new QuirnReceiver1P(&m_singleStack, m_transceiver1P.get(), m_callback1P.get()));
        READER_LOG("... 1port module created - frameType=" << ZkProt::generationToString(generation)
                                                          << " connector=" << m_singleStack.m_connector);
    } else {
        if (connector != nullptr) m_appStack.m_connector = connector;
        giveChannel(kApp);
        wireStack(m_appStack, "AppCh", false);
        giveChannel(kRdr);
        wireStack(m_rdrStack, "RdrCh", true);
        m_appChannel2P.reset(new QuirnAppChannel2P(&m_appStack));
        m_rdrChannel2P.reset(new QuirnRdrChannel2P(&m_rdrStack));
        READER_LOG("... 2port module created - frameType=" << ZkProt::generationToString(generation)
                                                          << " connector=" << m_appStack.m_connector);
    }
}

// Tears down from the outside in: waits are ended first, then the listener and its accepted
// connection, then the host's connection. Only after that do the channel objects go, followed by
// plug-ins, transmitters and receivers. The logger comes last, since the steps before it still
// write log lines.
QuirnReader::~QuirnReader() {
    READER_LOG("Deleting module ...");
    terminate();
    stopListener();
    disconnectByHost();
    // The one-port receiver goes before the two objects it holds raw pointers to.
    m_receiver1P.reset();
    m_transceiver1P.reset();
    m_callback1P.reset();
    m_appChannel2P.reset();
    m_rdrChannel2P.reset();
    // Plug-ins still on a stack go before their transmitters.
    for (QuirnStack* s : {&m_singleStack, &m_appStack, &m_rdrStack}) {
        s->removeListener();
        s->removePlugin();
        s->m_transmitter = nullptr;
        s->m_receiver = nullptr;
    }
    for (auto& t : m_transmitters) t.reset();
    for (auto& r : m_receivers) r.reset();
    READER_LOG("... Module deleted");
    // The stacks borrow the logger, so their pointers are cleared before it is freed.
    for (QuirnStack* s : {&m_singleStack, &m_appStack, &m_rdrStack}) s->m_logger = nullptr;
    m_logger.reset();
}

// Builds the error text only when error logging is on for the reader module, so a failing call
// costs little otherwise. It does not touch m_lastError; callers set that themselves.
void QuirnReader::errorLine(QuirnStack* stack, int32_t code) {
    QuirnLogger* logger = m_logger.get();
    if (logger != nullptr && logger->isLogErrorOn(QuirnLogger::kLogReader)) {
        const std::string text = stack->errorText(code);
        READER_ERROR(text);
    }
}

// Takes the stack's connection lock and, on success, returns 0 with the lock still held: the held
// lock is what marks the stack as connected for transceive and disconnectByHost. While it is held,
// a second connect fails with QUIRN_ERR_CONNECT_FAILED and leaves the live connection alone. Each
// failure after the lock was taken has to release it, or no later connect could succeed.
int32_t QuirnReader::connectByHost(const char* connector) {
    QuirnStack* stack = hostStack();
    m_lastError = 0;
    if (!stack->m_connectionLock.tryTake()) {
        m_lastError = QUIRN_ERR_CONNECT_FAILED;
        errorLine(stack, QUIRN_ERR_CONNECT_FAILED);
        return QUIRN_ERR_CONNECT_FAILED;
    }
    const int32_t created = createPlugin(stack, connector);
    m_lastError = created;
    if (created != 0) {
        errorLine(stack, created);
        stack->m_connectionLock.release();
        return created;
    }
    READER_LOG((isOnePort() ? "1port connect: " : "2port app channel connect: ") << stack->m_connector);
    // Gives the port handle, 0 or above, or a negative error code. The handle goes into
    // m_portHandle, but the caller of connectByHost only sees 0.
    const int32_t r = stack->m_plugin->pliConnect(stack->m_connector.c_str());
    if (r < 0) {
        m_lastError = r;
        errorLine(stack, r);
        // The plug-in is removed while the lock is still held, so the next connect cannot meet the
        // failed one on the stack.
        stack->removePlugin();
        stack->m_connectionLock.release();
        return r;
    }
    stack->m_portHandle = r;
    if (isOnePort()) {
        m_transceiver1P->m_receiveTimeout = kDefaultTimeoutMs;
        // The transceiver is reset before the receiver starts working with it. The false passed to
        // start tells a host connection from an accepted one, for which connectByReaderAccepted
        // passes true.
        m_transceiver1P->reset();
        m_receiver1P->start(false);
    } else {
        m_receivers[kApp]->m_receiveTimeout = kDefaultTimeoutMs;
        // A terminate of an earlier connection does not reach into this one.
        m_receivers[kApp]->reset();
    }
    return 0;
}

void QuirnReader::disconnectByHost() {
    QuirnStack* stack = hostStack();
    if (isOnePort()) {
        READER_LOG("Shutdown bi-dir connection by host ...");
        // Without a connection this is a no-op, so the destructor can call it in any state.
        if (!stack->m_connectionLock.isHeld()) return;
        m_receiver1P->stop();
        READER_LOG("... bi-dir disconnected by host");
        return;
    }
    READER_LOG("Shutdown 2port app channel connection by host ...");
    if (!stack->m_connectionLock.isHeld()) return;
    // The connection is ended before the lock is released; the other way round, a new connect
    // could take the stack while the old port is still being closed.
    quirnEndConnection(stack);
    stack->m_connectionLock.release();
    READER_LOG("... 2port app channel disconnected by host");
}

// Refuses with QUIRN_ERR_NOT_CONNECTED unless the connection lock is held, then hands the exchange
// to the object of the current mode. answerLength carries the buffer size in and the answer's
// length out, and is read for the log on success, so it must not be null. The result, 0 included,
// replaces m_lastError.
int32_t QuirnReader::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                uint32_t* answerLength) {
    QuirnStack* stack = hostStack();
    if (!stack->m_connectionLock.isHeld()) {
        m_lastError = QUIRN_ERR_NOT_CONNECTED;
        errorLine(stack, QUIRN_ERR_NOT_CONNECTED);
        return QUIRN_ERR_NOT_CONNECTED;
    }
    READER_LOG((isOnePort() ? "1port transceive >> " : "2port app channel transceive >> ") << length << " bytes");
    const int32_t r = isOnePort() ? m_transceiver1P->transceive(request, length, answer, answerLength)
                                  : m_appChannel2P->transceive(request, length, answer, answerLength);
    m_lastError = r;
    if (r != 0) {
        errorLine(stack, r);
        return r;
    }
    READER_LOG((isOnePort() ? "1port transceive << " : "2port app channel transceive << ") << *answerLength << " bytes");
    return 0;
}

// Ends waits but closes nothing: the port handle and the connection lock are not touched here, so
// a disconnect is still needed. In two-port mode both channels are told to stop.
void QuirnReader::terminate() {
    READER_LOG("TERMINATE");
    // From here on connectByReaderAccepted turns down new connections with QUIRN_ERR_TERMINATING.
    m_terminate = true;
    if (isOnePort()) {
        m_receiver1P->terminate();
        // A transceive that waits ends at once, also when no receiver runs.
        m_transceiver1P->terminate();
    } else {
        m_receivers[kApp]->terminate();
        m_rdrChannel2P->terminate();
    }
}

// The value holds for the current connection only, because connectByHost puts kDefaultTimeoutMs
// back. A timeout meant for a connection must be set after connecting, as detectSerial does.
void QuirnReader::setReceiveTimeout(int32_t milliseconds) {
    READER_LOG("Set receive timeout " << milliseconds << " msec");
    if (isOnePort())
        m_transceiver1P->m_receiveTimeout = milliseconds;
    else
        m_receivers[kApp]->m_receiveTimeout = milliseconds;
}

int32_t QuirnReader::getReceiveTimeout() const {
    return isOnePort() ? m_transceiver1P->m_receiveTimeout.load() : m_receivers[kApp]->m_receiveTimeout.load();
}

// A port handle of 0 or above counts as connected. With the app channel on handle 3 and the reader
// channel at -1 the result is "AppCh=Con:RdrCh=Discon". The texts are literals, so the pointer
// stays valid and the caller frees nothing.
const char* QuirnReader::getConnectState() const {
    if (isOnePort()) return m_singleStack.m_portHandle.load() >= 0 ? "SingleCh=Con" : "SingleCh=Discon";
    const bool app = m_appStack.m_portHandle.load() >= 0;
    const bool rdr = m_rdrStack.m_portHandle.load() >= 0;
    if (app) return rdr ? "AppCh=Con:RdrCh=Con" : "AppCh=Con:RdrCh=Discon";
    return rdr ? "AppCh=Discon:RdrCh=Con" : "AppCh=Discon:RdrCh=Discon";
}

const char* QuirnReader::getConnector() {
    std::lock_guard<std::mutex> lock(m_textMutex);
    // The copy in the object backs the returned pointer, which is good until the next call of this
    // method on the same reader.
    m_connectorText = hostStack()->m_connector;
    return m_connectorText.c_str();
}

std::string QuirnReader::stackConnector() const {
    return isOnePort() ? m_singleStack.m_connector : m_appStack.m_connector;
}

void QuirnReader::setStackConnector(const std::string& connector) { hostStack()->m_connector = connector; }

// Reading the single stack is right in two-port mode too, since the constructor and
// setStackFrameType give all three stacks the same generation.
unsigned char QuirnReader::stackFrameType() const { return m_singleStack.m_generation; }

void QuirnReader::setStackFrameType(unsigned char generation) {
    m_singleStack.m_generation = generation;
    m_appStack.m_generation = generation;
    m_rdrStack.m_generation = generation;
}

int32_t QuirnReader::portHandle() const {
    return isOnePort() ? m_singleStack.m_portHandle.load() : m_appStack.m_portHandle.load();
}

const char* QuirnReader::getLastErrorText() {
    // The text is built before the mutex is taken, which then covers only the swap of the buffer.
    // That buffer is separate from getConnector's, so neither call invalidates the other's
    // pointer.
    const std::string text = hostStack()->errorText(m_lastError.load());
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_lastErrorText = text;
    return m_lastErrorText.c_str();
}

void QuirnReader::setAppLoggingFilename(const char* path) { m_logger->setAppLogFilePath(path); }

void QuirnReader::setAppLoggingUdpDest(const char* address, int32_t port) { m_logger->setAppLogUdpDest(address, port); }

void QuirnReader::setAppLoggingCallback(void* context, QuirnAppLogCallbackFn callback) {
    m_logger->setAppLogCallback(context, callback);
}

// One formatted line goes to both the log and the application log, so the two show the same time
// and header. A null text is logged as an empty one.
void QuirnReader::appendLogMessage(const char* text) {
    try {
        std::ostringstream header;
        header << " APP" << m_readerHandle << " TID=" << std::this_thread::get_id();
        const std::string line = m_logger->toLineString(m_logger->currentLogTime(), header.str(), text != nullptr ? text : "");
        m_logger->writeLogLine(line);
        m_logger->writeAppLogLine(line);
    } catch (...) {
        // Logging never disturbs the caller.
    }
}

void QuirnReader::initCallbacks() {
    setReaderConnectedCallbacks(nullptr, nullptr, nullptr);
    setReaderRequestCallback(nullptr, nullptr);
    setDetectSerialCallback(nullptr, nullptr);
}

// Puts a new plug-in on the stack, destroying one that is still there, but does not open it. An
// unknown type returns before the assignment and leaves the stack's plug-in as it was. Accepted
// connections come here directly with their type, so the stored connector is not changed by them.
int32_t QuirnReader::createPlugin(QuirnStack* stack, int32_t type) {
    stack->clearPluginError();
    std::unique_ptr<QuirnPlugin> plugin;
    switch (type) {
    case QUIRN_PLUGIN_COM: plugin.reset(new QuirnPluginCom(stack)); break;
    case QUIRN_PLUGIN_USB: plugin.reset(new QuirnPluginUsb(stack)); break;
    case QUIRN_PLUGIN_TCP: plugin.reset(new QuirnPluginTcp(stack)); break;
    case QUIRN_PLUGIN_BLE:
    case QUIRN_PLUGIN_BLE_ALT: plugin.reset(new QuirnPluginBle(stack)); break;
    case QUIRN_PLUGIN_CUST: plugin.reset(new QuirnPluginCust(stack)); break;
    case QUIRN_PLUGIN_GADGET: plugin.reset(new QuirnPluginGadget(stack)); break;
    default: return QUIRN_ERR_INVALID_PLUGIN_TYPE;
    }
    stack->m_plugin = std::move(plugin);
    return 0;
}

int32_t QuirnReader::createPlugin(QuirnStack* stack, const char* connector) {
    // A null connector reuses the stored one, such as that given to the constructor or left by a
    // successful detection. A given one is stored before its type is checked, so it stays even
    // when the connect fails.
    if (connector != nullptr) stack->m_connector = connector;
    return createPlugin(stack, Quirn::pluginTypeFromConnector(stack->m_connector.c_str()));
}

// Sends the colon-separated settings to the open plug-in one by one and returns how many were
// taken: "Baud=38400:Frame=8E1" makes two pliPutParam calls and gives 2. The first negative result
// stops the loop, and settings sent before it stay in force. A null text gives 0 even without a
// connection.
int32_t QuirnReader::paramPlugin(QuirnStack* stack, const char* text) {
    if (text == nullptr) return 0;
    if (!stack->m_plugin) return QUIRN_ERR_NOT_CONNECTED;
    int32_t count = 0;
    const char* p = text;
    std::string tag, value;
    do {
        p = ZkParameter::parseSection(p, tag, value, ':', true);
        const int32_t r = stack->m_plugin->pliPutParam(stack->m_portHandle.load(), tag.c_str(), value.c_str());
        m_lastError = r;
        if (r < 0) {
            errorLine(stack, r);
            return r;
        }
        ++count;
    } while (p != nullptr);
    return count;
}

// Creates the listener without starting it. A stack holds one at a time, and an existing one is
// refused rather than replaced. TCP, gadget and COM are the only transports that can listen.
int32_t QuirnReader::createListener(QuirnStack* stack, const char* text) {
    if (text == nullptr) return QUIRN_ERR_LISTENER_PARAMETER;
    if (stack->m_listener) return QUIRN_ERR_LISTENER_RUNNING;
    switch (Quirn::pluginTypeFromConnector(text)) {
    case QUIRN_PLUGIN_TCP: stack->m_listener.reset(new QuirnListenerTcp(stack)); break;
    case QUIRN_PLUGIN_GADGET: stack->m_listener.reset(new QuirnListenerGadget(stack)); break;
    case QUIRN_PLUGIN_COM: stack->m_listener.reset(new QuirnListenerCom(stack)); break;
    default: return QUIRN_ERR_INVALID_LISTENER_TYPE;
    }
    return 0;
}

// ---------------------------------------------------------------- listener mode

int32_t QuirnReader::startListener(const char* text) {
    m_lastError = 0;
    QuirnStack* stack = listenStack();
    const int32_t created = createListener(stack, text);
    if (created != 0) {
        m_lastError = created;
        errorLine(stack, created);
        return created;
    }
    READER_LOG((isOnePort() ? "1port listen: " : "2port reader channel listen: ") << text);
    const int32_t r = stack->m_listener->start(text);
    m_lastError = r;
    if (r < 0) {
        errorLine(stack, r);
        // A listener that failed to start must not stay on the stack, or the next startListener
        // would be refused with QUIRN_ERR_LISTENER_RUNNING.
        stack->removeListener();
        return r;
    }
    return 0;
}

int32_t QuirnReader::stopListener() {
    QuirnStack* stack = listenStack();
    READER_LOG((isOnePort() ? "Shutdown 1port connection and listener ..."
                            : "Shutdown 2port reader channel connection and listener ..."));
    // The listener goes first, so that no new connection is handed over while
    // the live one is being stopped.
    // Only a connection taken over from the listener is ended here; the
    // host's own connection of a one-port reader stays.
    const bool live = stack->m_connectionLock.isHeld() && stack->m_acceptedPluginType.load() != 0;
    QuirnListener* listener = stack->m_listener.get();
    // The listener is only stopped here and stays on the stack until the connection has ended too.
    // With no listener, an accepted connection is still ended below.
    if (listener != nullptr) listener->stop();
    if (live) {
        if (isOnePort())
            m_receiver1P->stop();
        else
            m_rdrChannel2P->stop();
    }
    // Clears the place on the stack, so that createListener accepts a new one.
    stack->removeListener();
    READER_LOG((isOnePort() ? "... 1port listener stopped" : "... 2port reader channel listener stopped"));
    return 0;
}

// Static so that it fits the plain function pointer in m_acceptFunction; the stack's back pointer
// leads to the reader object.
int32_t QuirnReader::listenerAccepted(QuirnStack* stack) {
    if (stack == nullptr || stack->m_reader == nullptr) return QUIRN_ERR_NULL_POINTER;
    return stack->m_reader->connectByReaderAccepted(stack);
}

// Completes a connection the listener took in: the accepted type and peer must already be on the
// stack. It mirrors connectByHost with pliAccept in place of pliConnect. Failures are logged and
// returned to the caller, but m_lastError keeps its value.
int32_t QuirnReader::connectByReaderAccepted(QuirnStack* stack) {
    if (m_terminate.load()) {
        READER_LOG("Terminating: connection request canceled");
        return QUIRN_ERR_TERMINATING;
    }
    // The earlier reader connection is stopped first, because createPlugin then replaces the
    // plug-in it was using.
    if (!isOnePort()) m_rdrChannel2P->stop();
    const int32_t created = createPlugin(stack, stack->m_acceptedPluginType.load());
    if (created != 0) {
        errorLine(stack, created);
        return created;
    }
    READER_LOG((isOnePort() ? "1port accept: " : "2port reader channel accept: ") << stack->m_acceptedPeer);
    const int32_t r = stack->m_plugin->pliAccept();
    if (r < 0) {
        errorLine(stack, r);
        stack->removePlugin();
        return r;
    }
    stack->m_portHandle = r;
    if (isOnePort()) {
        m_transceiver1P->m_receiveTimeout = kDefaultTimeoutMs;
        m_transceiver1P->reset();
        m_receiver1P->start(true);
    } else {
        m_rdrChannel2P->start();
    }
    return 0;
}

// ---------------------------------------------------------------- serial detection

void QuirnReader::getDetectionParams(int32_t mode, std::vector<std::string>& list) {
    // The list holds every frame for one rate before the next rate: "Baud=38400:Frame=8E1", then
    // 8N1 and 8O1, then 57600. Mode 1 gives 3 x 3 = 9 candidates, any other mode 7 x 3 = 21. The
    // order matters, as detectSerial stops at the first that answers.
    list.clear();
    static const char* const kFrames[] = {"8E1", "8N1", "8O1"};
    static const int kShortList[] = {38400, 57600, 115200};
    static const int kLongList[] = {38400, 57600, 115200, 230400, 19200, 9600, 4800};
    auto add = [&](const int* rates, size_t n) {
        for (size_t i = 0; i < n; ++i)
            for (const char* frame : kFrames) list.push_back("Baud=" + std::to_string(rates[i]) + ":Frame=" + frame);
    };
    if (mode == 1)
        add(kShortList, sizeof(kShortList) / sizeof(kShortList[0]));
    else
        add(kLongList, sizeof(kLongList) / sizeof(kLongList[0]));
}

void QuirnReader::setDetectSerialCallback(void* context, QuirnDetectSerialCallback callback) {
    // Context and function change under one lock, so a running detection cannot pair the new
    // function with the old context.
    std::lock_guard<std::mutex> lock(m_detectSlotMutex);
    m_detectContext = context;
    m_detectCallback = callback;
}

// Opens the device once and changes the line settings on the open port for each candidate. On
// success the connection stays open and 0 is returned; if nothing answers, it is closed and the
// caller's connector put back.
int32_t QuirnReader::detectSerial(const char* text) {
    QuirnStack* stack = hostStack();
    m_lastError = 0;
    ZkParameter::Map map;
    std::string device;
    if (text != nullptr) ZkParameter::sectionToMap(text, map, ':', true);
    if (text == nullptr || Quirn::pluginTypeFromConnector(text) != QUIRN_PLUGIN_COM ||
        !ZkParameter::valueOfTag(map, "device", device)) {
        m_lastError = QUIRN_ERR_DETECTION_PARAMETER;
        errorLine(stack, QUIRN_ERR_DETECTION_PARAMETER);
        return QUIRN_ERR_DETECTION_PARAMETER;
    }
    std::string value;
    // 255 stands when the tag is missing, empty or does not begin with a digit.
    unsigned long busAddress = 255;
    if (ZkParameter::valueOfTag(map, "busaddress", value) && !value.empty() && value[0] >= '0' && value[0] <= '9')
        busAddress = std::strtoul(value.c_str(), nullptr, 10);
    // Without the tag the mode is 0, which selects the long list; the delay defaults to 5 ms.
    const int32_t mode = ZkParameter::valueOfTag(map, "detectmode", value) ? signedValue(value) : 0;
    const int32_t delay = ZkParameter::valueOfTag(map, "detectdelay", value) ? signedValue(value) : 5;
    READER_LOG("Detect: " << text);

    // Saved because connectByHost overwrites the stack's connector with the probing one.
    const std::string kept = stackConnector();
    const std::string base = "COM:Device=" + device + ":BusAddress=" + std::to_string(busAddress);
    const int32_t connected = connectByHost(base.c_str());
    if (connected < 0) {
        // The failed connect stored the base connector; the caller's stays.
        setStackConnector(kept);
        return connected;
    }
    // Must follow the connect, which sets 5000 ms. At one timeout per candidate, 21 silent ones
    // take about 4.2 seconds instead of 105.
    setReceiveTimeout(200);
    std::vector<std::string> candidates;
    getDetectionParams(mode, candidates);
    const std::string generation = ZkProt::generationToString(stackFrameType());
    int count = 0;
    for (const std::string& candidate : candidates) {
        ++count;
        paramPlugin(stack, candidate.c_str());
        const std::string connector = base + ":" + candidate;
        READER_LOG("Detect(" << count << ") " << generation << " " << connector);
        void* context;
        QuirnDetectSerialCallback callback;
        {
            // The pair is copied under the lock and called outside it, so the callback may itself
            // call setDetectSerialCallback without a deadlock.
            std::lock_guard<std::mutex> lock(m_detectSlotMutex);
            context = m_detectContext;
            callback = m_detectCallback;
        }
        if (callback != nullptr) callback(m_readerHandle, context, connector.c_str());
        sleepMs(delay);
        const unsigned char probe[] = {0x52, 0x00};
        unsigned char answer[32];
        // Set anew on each pass, since transceive uses it for the answer's length as well.
        uint32_t answerLength = sizeof(answer);
        // Any exchange that returns 0 counts as found; the answer's content is not examined.
        if (transceive(probe, sizeof(probe), answer, &answerLength) == 0) {
            READER_LOG("Detect OK");
            setReceiveTimeout(kDefaultTimeoutMs);
            // The stored connector now includes the settings that worked, so a later connect with
            // a null connector uses them again.
            setStackConnector(connector);
            sleepMs(delay);
            m_lastError = 0;
            return 0;
        }
        READER_LOG("Detect failed");
    }
    setReceiveTimeout(kDefaultTimeoutMs);
    setStackConnector(kept);
    disconnectByHost();
    m_lastError = QUIRN_ERR_DETECTION_FAILED;
    errorLine(stack, QUIRN_ERR_DETECTION_FAILED);
    return QUIRN_ERR_DETECTION_FAILED;
}
