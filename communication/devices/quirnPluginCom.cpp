#include "quirnPluginCom.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "quirnDeviceLog.h"
#include "quirnLogger.h"
#include "zkParameter.h"

#define COM_LOG(stack, message) QUIRN_LOG((stack)->m_logger, QuirnLogger::kLogCom, message)
#define COM_ERROR(stack, message) QUIRN_LOG_ERROR((stack)->m_logger, QuirnLogger::kLogCom, message)

namespace {

// A whole decimal number within [low, high]; false for anything else.
bool decimalIn(const std::string& text, long low, long high, long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

// The value of tag, or fallback when the entry is absent or empty.
std::string valueOr(const ZkParameter::Map& map, const char* tag, const char* fallback) {
    std::string value;
    if (!ZkParameter::valueOfTag(map, tag, value) || value.empty()) return fallback;
    return value;
}

}  // namespace

// ---------------------------------------------------------------- QuirnPluginCom

QuirnPluginCom::QuirnPluginCom(QuirnStack* stack)
    : QuirnDevicePlugin(stack, QUIRN_PLUGIN_COM, QuirnLogger::kLogCom), m_accepting(false) {
    if (m_lib != nullptr)
        QUIRN_DEVICE_LOG_LOAD(m_stack, m_logCondition, *m_lib, m_libraryLoaded, m_versionAccepted, Library::kLoadFailed);
}

QuirnPluginCom::QuirnPluginCom(QuirnStack* stack, const std::string& acceptParameter)
    : QuirnDevicePlugin(stack, QUIRN_PLUGIN_COM, QuirnLogger::kLogCom),
      m_accepting(true),
      m_acceptParameter(acceptParameter) {
    if (m_lib != nullptr)
        QUIRN_DEVICE_LOG_LOAD(m_stack, m_logCondition, *m_lib, m_libraryLoaded, m_versionAccepted, Library::kLoadFailed);
}

QuirnPluginCom::~QuirnPluginCom() {
    const int32_t port = m_port.exchange(-1);
    if (port >= 0 && m_libraryLoaded && m_versionAccepted) m_lib->m_functions.ZKCOM_ClosePort(port);
}

int32_t QuirnPluginCom::connect(const char* connector) {
    ZkParameter::Map map;
    const int32_t usable = readConnector(connector, map);
    if (usable < 0) return usable;

    m_stack->m_busAddress = 0xFF;
    std::string device;
    long busAddress = 0xFF;
    long baudValue = 0;
    const std::string busText = valueOr(map, "busaddress", "255");
    const std::string baud = valueOr(map, "baud", "38400");
    if (!ZkParameter::valueOfTag(map, "device", device) || device.empty() ||
        !decimalIn(busText, 0, 255, busAddress) || !decimalIn(baud, 1, 0x7FFFFFFF, baudValue)) {
        return failLogged(QUIRN_ERR_CONNECTION_PARAMETER);
    }
    m_stack->m_busAddress = static_cast<unsigned char>(busAddress);
    const std::string frame = valueOr(map, "frame", "8E1");
    const std::string opmode = valueOr(map, "opmode", "RS232");

    const ZkcomFunctions& f = m_lib->m_functions;
    const int port = f.ZKCOM_OpenPort(device.c_str());
    if (port < 0) return failLogged(port, "Open " + device);
    const std::string busValue = std::to_string(busAddress);
    const struct {
        const char* name;
        const char* value;
    } settings[] = {
        {"TIMEOUT", kPortTimeout}, {"busaddress", busValue.c_str()}, {"baud", baud.c_str()},
        {"frame", frame.c_str()},  {"opmode", opmode.c_str()},
    };
    for (const auto& s : settings) {
        const int r = f.ZKCOM_SetPortPara(port, s.name, s.value);
        if (r < 0) {
            failLogged(r, std::string("Set ") + s.name + "=" + s.value);
            f.ZKCOM_ClosePort(port);
            return r;
        }
    }
    m_port = port;
    COM_LOG(m_stack, "COM connected to " << device << " : baudrate=" << baud << " frame=" << frame);
    return port;
}

int32_t QuirnPluginCom::pliAccept() {
    if (!m_accepting) {
        COM_ERROR(m_stack, "Dynamic_cast error on accept");
        return fail(QUIRN_ERR_NULL_POINTER);
    }
    return pliConnect(m_acceptParameter.c_str());
}

int32_t QuirnPluginCom::checkTransfer() {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    return m_port.load() < 0 ? fail(QUIRN_ERR_DISCONNECTED_BY_PEER) : 0;
}

int32_t QuirnPluginCom::pliPutParam(int32_t port, const char* name, const char* value) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    const char* tag = name != nullptr ? name : "";
    const char* text = value != nullptr ? value : "";
    const int r = m_lib->m_functions.ZKCOM_SetPortPara(port, tag, text);
    if (r < 0) return failLogged(r, std::string("Set parameter ") + tag + "=" + text);
    COM_LOG(m_stack, "Set parameter " << tag << "=" << text);
    return r;
}

// ---------------------------------------------------------------- QuirnListenerCom

QuirnListenerCom::QuirnListenerCom(QuirnStack* stack) : QuirnDeviceListener(stack, QuirnLogger::kLogCom) {}

QuirnListenerCom::~QuirnListenerCom() { stop(); }

int32_t QuirnListenerCom::start(const char* parameter) {
    if (parameter == nullptr) return QUIRN_ERR_LISTENER_PARAMETER;
    if (!canHandOver()) return QUIRN_ERR_LISTENER_RUNNING;
    if (!takeLock()) return QUIRN_ERR_LISTENER_RUNNING;
    int32_t result = QUIRN_ERR_CREATE;
    try {
        COM_LOG(m_stack, "Accept COM: " << parameter);
        m_parameter = parameter;
        result = handOver(std::unique_ptr<QuirnPlugin>(new QuirnPluginCom(m_stack, m_parameter)), kPeer);
        // The connection is live: its channel thread releases the lock when it ends.
        if (result >= 0) return 0;
        // A connector entry the serial plug-in cannot use is a bad listener text.
        if (result == QUIRN_ERR_CONNECTION_PARAMETER) result = QUIRN_ERR_LISTENER_PARAMETER;
    } catch (...) {
        result = QUIRN_ERR_CREATE;
    }
    COM_ERROR(m_stack, "Accept COM canceled");
    m_parameter.clear();
    m_stack->m_connectionLock.release();
    return result;
}

void QuirnListenerCom::stop() { m_parameter.clear(); }
