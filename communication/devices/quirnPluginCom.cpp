#include "quirnPluginCom.h"

#include <cerrno>
#include <cstdlib>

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

QuirnPluginCom::QuirnPluginCom(QuirnStack* stack) : QuirnPlugin(stack) {
    m_type = QUIRN_PLUGIN_COM;
    try {
        m_libraryLoaded = m_lib.load();
        m_versionAccepted = m_libraryLoaded && m_lib.isVersionMatching();
        if (!m_versionAccepted) COM_ERROR(m_stack, "Load ZKCOM failed: " << m_lib.versionInfo());
    } catch (...) {
        // Construction never fails; the flags stay false and every operation says so.
    }
}

QuirnPluginCom::~QuirnPluginCom() = default;

int32_t QuirnPluginCom::fail(int32_t code) {
    m_lastError = code;
    return code;
}

int32_t QuirnPluginCom::checkLibrary() {
    if (!m_libraryLoaded) return fail(QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    if (!m_versionAccepted) return fail(QUIRN_ERR_PLUGIN_VERSION);
    return 0;
}

const char* QuirnPluginCom::pliErrorText(int32_t code) {
    try {
        if (!m_libraryLoaded) {
            m_errorText.clear();
        } else if (code == QUIRN_ERR_PLUGIN_VERSION) {
            m_errorText = m_lib.versionInfo();
        } else {
            char buffer[ZKCOM_ERROR_TEXT_SIZE] = {};
            m_lib.m_functions.ZKCOM_GetErrorText(code, buffer);
            buffer[sizeof(buffer) - 1] = '\0';
            m_errorText = buffer;
        }
    } catch (...) {
        m_errorText.clear();
    }
    return m_errorText.c_str();
}

int32_t QuirnPluginCom::pliConnect(const char* connector) {
    try {
        return connect(connector);
    } catch (...) {
        return fail(QUIRN_ERR_CREATE);
    }
}

int32_t QuirnPluginCom::connect(const char* connector) {
    const int32_t usable = checkLibrary();
    if (usable < 0) {
        COM_ERROR(m_stack, m_stack->errorText(usable));
        return usable;
    }
    const char* text = connector != nullptr ? connector : "";
    COM_LOG(m_stack, "connector=" << text);
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);

    m_stack->m_busAddress = 0xFF;
    std::string device;
    long busAddress = 0xFF;
    long baudValue = 0;
    const std::string busText = valueOr(map, "busaddress", "255");
    const std::string baud = valueOr(map, "baud", "38400");
    if (!ZkParameter::valueOfTag(map, "device", device) || device.empty() ||
        !decimalIn(busText, 0, 255, busAddress) || !decimalIn(baud, 1, 0x7FFFFFFF, baudValue)) {
        fail(QUIRN_ERR_CONNECTION_PARAMETER);
        COM_ERROR(m_stack, m_stack->errorText(QUIRN_ERR_CONNECTION_PARAMETER));
        return QUIRN_ERR_CONNECTION_PARAMETER;
    }
    m_stack->m_busAddress = static_cast<unsigned char>(busAddress);
    const std::string frame = valueOr(map, "frame", "8E1");
    const std::string opmode = valueOr(map, "opmode", "RS232");

    const ZkcomFunctions& f = m_lib.m_functions;
    const int port = f.ZKCOM_OpenPort(device.c_str());
    if (port < 0) {
        fail(port);
        COM_ERROR(m_stack, "Open " << device << " failed: " << m_stack->errorText(port));
        return port;
    }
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
            fail(r);
            COM_ERROR(m_stack, "Set " << s.name << "=" << s.value << " failed: " << m_stack->errorText(r));
            f.ZKCOM_ClosePort(port);
            return r;
        }
    }
    m_port = port;
    COM_LOG(m_stack, "COM connected to " << device << " : baudrate=" << baud << " frame=" << frame);
    return port;
}

int32_t QuirnPluginCom::pliAccept() {
    auto* listener = dynamic_cast<QuirnListenerCom*>(m_stack->m_listener.get());
    if (listener == nullptr) {
        COM_ERROR(m_stack, "Dynamic_cast error on accept");
        return fail(QUIRN_ERR_NULL_POINTER);
    }
    return pliConnect(listener->m_parameter.c_str());
}

int32_t QuirnPluginCom::pliDisconnect(int32_t port) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    const int r = m_lib.m_functions.ZKCOM_ClosePort(port);
    m_port = -1;
    if (r < 0) return fail(r);
    COM_LOG(m_stack, "COM disconnected");
    return r;
}

int32_t QuirnPluginCom::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    // No open port: the connection is gone, which ends the channel threads.
    if (m_port.load() < 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    const int r = m_lib.m_functions.ZKCOM_Transmit(port, bytes, length);
    return r < 0 ? fail(r) : r;
}

int32_t QuirnPluginCom::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    if (m_port.load() < 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    // The library waits for data itself, so "nothing yet" is no busy loop.
    const int r = m_lib.m_functions.ZKCOM_Receive(port, buffer, size);
    if (r == ZKCOM_ERR_NO_DATA || r == 0) return QUIRN_NO_DATA;
    return r < 0 ? fail(r) : r;
}

int32_t QuirnPluginCom::pliPutParam(int32_t port, const char* name, const char* value) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    const char* tag = name != nullptr ? name : "";
    const char* text = value != nullptr ? value : "";
    const int r = m_lib.m_functions.ZKCOM_SetPortPara(port, tag, text);
    if (r < 0) {
        fail(r);
        COM_ERROR(m_stack, "Set parameter " << tag << "=" << text << " failed: " << m_stack->errorText(r));
        return r;
    }
    COM_LOG(m_stack, "Set parameter " << tag << "=" << text);
    return r;
}

// ---------------------------------------------------------------- QuirnListenerCom

QuirnListenerCom::QuirnListenerCom(QuirnStack* stack) : QuirnListener(stack) {}

QuirnListenerCom::~QuirnListenerCom() { stop(); }

int32_t QuirnListenerCom::start(const char* parameter) {
    if (parameter == nullptr) return QUIRN_ERR_LISTENER_PARAMETER;
    QuirnStack* stack = m_stack;
    if (!stack->m_connectionLock.takeFor(kLockWaitMs)) {
        COM_ERROR(stack, "Already started");
        return QUIRN_ERR_LISTENER_RUNNING;
    }
    try {
        COM_LOG(stack, "Accept COM: " << parameter);
        m_parameter = parameter;
        stack->m_acceptedPeer = "COM from host connection";
        stack->m_acceptedPluginType = QUIRN_PLUGIN_COM;
        const int32_t r =
            stack->m_acceptFunction != nullptr ? stack->m_acceptFunction(stack) : QUIRN_ERR_LISTENER_RUNNING;
        // The connection is live: its channel thread releases the lock when it ends.
        if (r >= 0) return 0;
    } catch (...) {
        // Treated as a failed hand-over.
    }
    COM_ERROR(stack, "Accept COM canceled");
    stack->m_acceptedPluginType = 0;
    m_parameter.clear();
    stack->m_connectionLock.release();
    return QUIRN_ERR_LISTENER_RUNNING;
}

void QuirnListenerCom::stop() {
    // The port belongs to the plug-in, which closes it when the connection ends.
    m_stack->m_acceptedPluginType = 0;
    m_parameter.clear();
}
