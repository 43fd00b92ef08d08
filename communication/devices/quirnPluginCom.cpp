#include "quirnPluginCom.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <strings.h>
#include <thread>

#include "quirnDeviceLog.h"
#include "quirnLogger.h"
#include "zkNumber.h"
#include "zkParameter.h"

namespace {

constexpr uint32_t kLogCom = QuirnLogger::kLogCom;

// The value of tag, or fallback when the connector has no such entry or an
// empty one (a connector record writes the settings it was not given empty).
std::string valueOr(const ZkParameter::Map& map, const char* tag, const char* fallback) {
    std::string value;
    if (!ZkParameter::valueOfTag(map, tag, value) || value.empty()) return fallback;
    return value;
}

// Sleeps the whole time, also when signals interrupt the sleep.
void settle(long nanoseconds) {
    timespec left{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

// ---------------------------------------------------------------- QuirnPluginCom

QuirnPluginCom::QuirnPluginCom(QuirnStack* stack)
    : QuirnDevicePlugin(stack, QUIRN_PLUGIN_COM, kLogCom), m_accepting(false) {
    if (m_lib != nullptr)
        QUIRN_DEVICE_LOG_LOAD(m_stack, kLogCom, *m_lib, m_libraryLoaded, m_versionAccepted, Library::kLoadFailed);
}

QuirnPluginCom::QuirnPluginCom(QuirnStack* stack, const std::string& acceptParameter)
    : QuirnDevicePlugin(stack, QUIRN_PLUGIN_COM, kLogCom), m_accepting(true), m_acceptParameter(acceptParameter) {
    if (m_lib != nullptr)
        QUIRN_DEVICE_LOG_LOAD(m_stack, kLogCom, *m_lib, m_libraryLoaded, m_versionAccepted, Library::kLoadFailed);
}

QuirnPluginCom::~QuirnPluginCom() {
    const int32_t port = m_port.exchange(-1);
    if (port >= 0 && m_libraryLoaded && m_versionAccepted) m_lib->m_functions.ZKCOM_ClosePort(port);
}

bool QuirnPluginCom::setDevice(const std::string& device) {
    QUIRN_DEVICE_INFO(m_stack, kLogCom, "Device: " << device);
    m_deviceName.clear();
    std::string prefix;
    bool digitSeen = false;
    for (const char c : device) {
        if (c >= '0' && c <= '9') {
            m_deviceName += c;
            digitSeen = true;
        } else if (digitSeen) {
            return false;
        } else {
            prefix += c;
        }
    }
    if (!digitSeen) return false;
    QUIRN_DEVICE_INFO(m_stack, kLogCom, "Splitted to: portPrefix='" << prefix << "' portNo=" << m_deviceName);
    m_lib->m_functions.ZKCOM_SetPortPara(0, "PORTPREFIX", prefix.c_str());
    m_deviceName = device;
    return true;
}

int32_t QuirnPluginCom::pliConnect(const char* connector) {
    try {
        m_lastError = 0;
        m_listenerAccepted = false;
        QUIRN_DEVICE_GUARD(kLogCom);
        ZkParameter::Map map;
        ZkParameter::sectionToMap(connector != nullptr ? connector : "", map, ':', true);

        std::string device;
        // From the prefix to the open: a detection or a connect on another
        // thread sets the library's prefix too.
        std::unique_lock<std::mutex> prefixLock(Library::portPrefixLock());
        if (!ZkParameter::valueOfTag(map, "device", device) || !setDevice(device)) {
            prefixLock.unlock();
            fail(QUIRN_ERR_CONNECTION_PARAMETER);
            QUIRN_DEVICE_ERROR(m_stack, kLogCom, m_stack->errorText(QUIRN_ERR_CONNECTION_PARAMETER));
            return QUIRN_ERR_CONNECTION_PARAMETER;
        }

        // The bus address is one byte: a number past it, cut to its low
        // byte, would address another reader on the line.
        m_stack->m_busAddress = 0xFF;
        std::string busText = "255";
        uint8_t busAddress = 0xFF;
        if (ZkParameter::valueOfTag(map, "busaddress", busText)) {
            const ZkNumber::Status read = ZkNumber::read<uint8_t>(busText, busAddress);
            if (read != ZkNumber::Status::Ok) {
                fail(QUIRN_ERR_CONNECTION_PARAMETER);
                QUIRN_DEVICE_ERROR(m_stack, kLogCom,
                                   "BusAddress=" << busText << " (" << ZkNumber::statusText(read)
                                                 << "): " << m_stack->errorText(QUIRN_ERR_CONNECTION_PARAMETER));
                return QUIRN_ERR_CONNECTION_PARAMETER;
            }
        }
        m_stack->m_busAddress = busAddress;

        const ZkcomFunctions& f = m_lib->m_functions;
        const int port = f.ZKCOM_OpenPort(m_deviceName.c_str());
        prefixLock.unlock();
        if (port < 0) {
            fail(port);
            QUIRN_DEVICE_ERROR(m_stack, kLogCom, m_stack->errorText(port));
            return port;
        }
        // What the line needs of the library whatever the connector says; a
        // library that refuses one of them still carries frames.
        f.ZKCOM_SetPortPara(port, "UseARVO", "1");
        f.ZKCOM_SetPortPara(port, "Opt4ZKSP", "1");
        f.ZKCOM_SetPortPara(port, "TIMEOUT", kPortTimeout);
        {
            std::lock_guard<std::mutex> lock(m_timeoutMutex);
            m_portTimeout = kPortTimeout;
        }
        f.ZKCOM_SetPortPara(port, "TxTimeControl", "0");
        f.ZKCOM_SetPortPara(port, "BUSADDRESS", busText.c_str());

        const std::string baud = valueOr(map, "baud", "38400");
        const std::string frame = valueOr(map, "frame", "8E1");
        const std::string opmode = valueOr(map, "opmode", "RS232");
        int r = f.ZKCOM_SetPortPara(port, "baud", baud.c_str());
        if (r >= 0) r = f.ZKCOM_SetPortPara(port, "frame", frame.c_str());
        if (r >= 0) {
            if (opmode == "RS232") {
                r = f.ZKCOM_DoPortCmd(port, "SETRTS", "ON");
                if (r >= 0) r = f.ZKCOM_DoPortCmd(port, "SETDTR", "ON");
            } else {
                r = f.ZKCOM_SetPortPara(port, "opmode", opmode.c_str());
            }
        }
        if (r < 0) {
            fail(r);
            QUIRN_DEVICE_ERROR(m_stack, kLogCom, m_stack->errorText(r));
            // The caller gets no handle for it: the port would stay open for good.
            f.ZKCOM_ClosePort(port);
            return r;
        }
        settle(kSettleNs);
        m_port = port;
        QUIRN_DEVICE_INFO_PORT(m_stack, kLogCom, port,
                               "COM connected to " << device << " : baudrate=" << baud << " frame=" << frame);
        return port;
    } catch (...) {
        return fail(QUIRN_ERR_CREATE);
    }
}

int32_t QuirnPluginCom::pliAccept() {
    if (!m_accepting) {
        QUIRN_DEVICE_ERROR(m_stack, kLogCom, "Dynamic_cast error on accept");
        return QUIRN_ERR_NULL_POINTER;
    }
    const int32_t r = pliConnect(m_acceptParameter.c_str());
    if (r >= 0) m_listenerAccepted = true;
    return r;
}

int32_t QuirnPluginCom::pliDisconnect(int32_t port) {
    QUIRN_DEVICE_GUARD(kLogCom);
    const int r = m_lib->m_functions.ZKCOM_ClosePort(port);
    int32_t expected = port;
    m_port.compare_exchange_strong(expected, -1);
    if (r < 0) {
        fail(r);
        QUIRN_DEVICE_ERROR_PORT(m_stack, kLogCom, port, m_stack->errorText(r));
        return r;
    }
    QUIRN_DEVICE_INFO_PORT(m_stack, kLogCom, port, "COM disconnected");
    return 0;
}

bool QuirnPluginCom::listenerGone() const {
    return m_listenerAccepted.load() && m_stack->m_acceptedPluginType.load() != QUIRN_PLUGIN_COM;
}

int32_t QuirnPluginCom::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    QUIRN_DEVICE_GUARD(kLogCom);
    if (listenerGone()) {
        fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
        QUIRN_DEVICE_ERROR_PORT(m_stack, kLogCom, port, m_stack->errorText(QUIRN_ERR_DISCONNECTED_BY_PEER));
        return QUIRN_ERR_DISCONNECTED_BY_PEER;
    }
    // The command being sent may wait longer for its frames than the last.
    tellHeadLifetime(port);
    const int r = m_lib->m_functions.ZKCOM_Transmit(port, bytes, length);
    // Also a success is kept: the count sent stands as the last result.
    m_lastError = r;
    if (r < 0) QUIRN_DEVICE_ERROR_PORT(m_stack, kLogCom, port, m_stack->errorText(r));
    return r;
}

int32_t QuirnPluginCom::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    QUIRN_DEVICE_GUARD(kLogCom);
    if (listenerGone()) {
        fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
        QUIRN_DEVICE_ERROR_PORT(m_stack, kLogCom, port,
                                m_stack->errorText(QUIRN_ERR_DISCONNECTED_BY_PEER)
                                    << " Code: " << QUIRN_ERR_DISCONNECTED_BY_PEER);
        return QUIRN_ERR_DISCONNECTED_BY_PEER;
    }
    QUIRN_DEVICE_INFO_PORT(m_stack, kLogCom, port, "Start receive protMax=" << size);
    tellHeadLifetime(port);
    const int r = m_lib->m_functions.ZKCOM_Receive(port, buffer, size);
    if (r == ZKCOM_ERR_NO_DATA) return QUIRN_NO_DATA;
    if (r >= 0) return r;
    fail(r);
    QUIRN_DEVICE_ERROR_PORT(m_stack, kLogCom, port, m_stack->errorText(r) << " Code: " << r);
    return r;
}

int32_t QuirnPluginCom::pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) {
    if (checkLibrary() != 0 || listenerGone() || buffer == nullptr || size == 0) return QUIRN_NO_DATA;
    const ZkcomFunctions& f = m_lib->m_functions;
    // Receives run on one thread at a time and a transmit waits at least its
    // own minimum, so the shorter wait reaches no other call.
    f.ZKCOM_SetPortPara(port, "TIMEOUT", kPendingTimeout);
    tellHeadLifetime(port);
    const int r = f.ZKCOM_Receive(port, buffer, size);
    f.ZKCOM_SetPortPara(port, "TIMEOUT", portTimeout().c_str());
    return r >= 0 ? r : QUIRN_NO_DATA;
}

int32_t QuirnPluginCom::pliReceiveBounded(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) {
    if (checkLibrary() != 0 || listenerGone() || timeoutMs <= 0) return pliReceive(port, buffer, size);
    uint32_t own = 0;
    const std::string wait = portTimeout();
    // The port's own wait, when it is no longer, is left as it is.
    if (ZkNumber::read(wait, own) == ZkNumber::Status::Ok && own <= static_cast<uint32_t>(timeoutMs))
        return pliReceive(port, buffer, size);
    const ZkcomFunctions& f = m_lib->m_functions;
    f.ZKCOM_SetPortPara(port, "TIMEOUT", std::to_string(timeoutMs).c_str());
    const int32_t r = pliReceive(port, buffer, size);
    f.ZKCOM_SetPortPara(port, "TIMEOUT", portTimeout().c_str());
    return r;
}

void QuirnPluginCom::tellHeadLifetime(int32_t port) {
    const int32_t ms = headLifetimeToTell();
    // A library without the parameter keeps its own lifetime.
    if (ms > 0) m_lib->m_functions.ZKCOM_SetPortPara(port, kHeadLifetime, std::to_string(ms).c_str());
}

void QuirnPluginCom::pliHeldIsStale(int32_t port) {
    if (checkLibrary() != 0 || listenerGone()) return;
    // A library without the command keeps its own way of giving up bytes.
    m_lib->m_functions.ZKCOM_DoPortCmd(port, "RESYNC", "ON");
}

std::string QuirnPluginCom::portTimeout() {
    std::lock_guard<std::mutex> lock(m_timeoutMutex);
    return m_portTimeout;
}

int32_t QuirnPluginCom::pliPutParam(int32_t port, const char* name, const char* value) {
    QUIRN_DEVICE_GUARD(kLogCom);
    const char* tag = name != nullptr ? name : "";
    const char* text = value != nullptr ? value : "";
    const int r = m_lib->m_functions.ZKCOM_SetPortPara(port, tag, text);
    m_lastError = r;
    // The application's receive wait outlasts the pending reads, which cut
    // it for one call each.
    if (r >= 0 && ::strcasecmp(tag, "TIMEOUT") == 0) {
        std::lock_guard<std::mutex> lock(m_timeoutMutex);
        m_portTimeout = text;
    }
    if (r < 0) QUIRN_DEVICE_ERROR_PORT(m_stack, kLogCom, port, m_stack->errorText(r));
    QUIRN_DEVICE_INFO_PORT(m_stack, kLogCom, port, "Set parameter " << tag << "=" << text);
    return r;
}

int32_t QuirnPluginCom::pliGetParam(int32_t port, const char* name, char* buffer, uint32_t size) {
    (void)port;
    (void)name;
    (void)buffer;
    (void)size;
    QUIRN_DEVICE_GUARD(kLogCom);
    return QUIRN_ERR_NOT_IMPLEMENTED;
}

// ---------------------------------------------------------------- QuirnListenerCom

QuirnListenerCom::QuirnListenerCom(QuirnStack* stack) : QuirnDeviceListener(stack, kLogCom) {}

QuirnListenerCom::~QuirnListenerCom() { stop(); }

int32_t QuirnListenerCom::start(const char* parameter) {
    if (parameter == nullptr) return QUIRN_ERR_LISTENER_PARAMETER;
    if (!canHandOver()) return QUIRN_ERR_LISTENER_RUNNING;
    bool locked = false;
    int32_t result = QUIRN_ERR_CREATE;
    try {
        m_parameter = parameter;
        if (!m_stack->m_connectionLock.takeFor(kLockWaitMs)) {
            QUIRN_DEVICE_ERROR_TID(m_stack, kLogCom, "Already started");
            return QUIRN_ERR_LISTENER_RUNNING;
        }
        locked = true;
        QUIRN_DEVICE_INFO(m_stack, kLogCom, "Accept COM: " << parameter);
        m_stack->m_acceptedPluginType = QUIRN_PLUGIN_COM;
        result = handOver(std::unique_ptr<QuirnPlugin>(new QuirnPluginCom(m_stack, m_parameter)), kPeer);
        // The connection is live: its channel thread releases the lock when it ends.
        if (result >= 0) return 0;
        // A connector entry the serial plug-in cannot use is a bad listener text.
        if (result == QUIRN_ERR_CONNECTION_PARAMETER) result = QUIRN_ERR_LISTENER_PARAMETER;
    } catch (...) {
        result = QUIRN_ERR_CREATE;
    }
    if (!locked) return result;
    QUIRN_DEVICE_ERROR_TID(m_stack, kLogCom, "Accept COM canceled");
    m_stack->m_acceptedPluginType = 0;
    m_parameter.clear();
    m_stack->m_connectionLock.release();
    return result;
}

void QuirnListenerCom::stop() {
    m_stack->m_acceptedPluginType = 0;
    m_parameter.clear();
}
