#include "quirnPluginBle.h"

#include <string>

#include "quirnDeviceLog.h"
#include "quirnLogger.h"
#include "zkParameter.h"

namespace {

constexpr uint32_t kLog = QuirnLogger::kLogBle;

enum class Kind { None, Le, Spp };

}  // namespace

QuirnPluginBle::QuirnPluginBle(QuirnStack* stack) : QuirnDevicePlugin(stack, QUIRN_PLUGIN_BLE, kLog) {
    if (m_lib != nullptr)
        QUIRN_DEVICE_LOG_LOAD(m_stack, kLog, *m_lib, m_libraryLoaded, m_versionAccepted, Library::kLoadFailed);
}

QuirnPluginBle::~QuirnPluginBle() = default;

int32_t QuirnPluginBle::pliConnect(const char* connector) {
    try {
        const char* text = connector != nullptr ? connector : "";
        QUIRN_DEVICE_INFO(m_stack, kLog, "connector=" << text);
        m_lastError = 0;
        // The library comes first: an unusable one refuses whatever the connector says.
        QUIRN_DEVICE_GUARD(kLog);

        // Entry by entry, so that the last kind keyword and the last address win.
        Kind kind = Kind::None;
        std::string mac;
        bool secure = true;
        std::string tag, value;
        for (const char* position = text; position != nullptr;) {
            position = ZkParameter::parseSection(position, tag, value, ':', true);
            if (tag == "bthle")
                kind = Kind::Le;
            else if (tag == "bthspp")
                kind = Kind::Spp;
            else if (tag == "macaddress")
                mac = value;
            else if (tag == "secure")
                secure = value == "true";
        }
        if (kind == Kind::None || mac.empty()) {
            fail(QUIRN_ERR_CONNECTION_PARAMETER);
            QUIRN_DEVICE_ERROR(m_stack, kLog, m_stack->errorText(QUIRN_ERR_CONNECTION_PARAMETER));
            return QUIRN_ERR_CONNECTION_PARAMETER;
        }

        QUIRN_DEVICE_INFO(m_stack, kLog, "BLE connecting to " << mac);
        const ZkbleFunctions& f = m_lib->m_functions;
        const int handle = kind == Kind::Spp ? f.ZKBLE_ConnectSpp(mac.c_str(), secure ? 1 : 0)
                                             : f.ZKBLE_Connect(mac.c_str());
        if (handle < 0) {
            fail(handle);
            QUIRN_DEVICE_ERROR(m_stack, kLog,
                               "Connect failed with error code " << std::dec << handle << " ("
                                                                 << m_stack->errorText(handle) << ")");
            return handle;
        }
        f.ZKBLE_PutParameter(handle, "timeout", kReceiveTimeout);
        QUIRN_DEVICE_INFO_PORT(m_stack, kLog, handle, "BTH SPP connected to " << mac);
        return handle;
    } catch (...) {
        return fail(QUIRN_ERR_CREATE);
    }
}

int32_t QuirnPluginBle::pliDisconnect(int32_t port) {
    QUIRN_DEVICE_GUARD(kLog);
    const int r = m_lib->m_functions.ZKBLE_Disconnect(port);
    if (r < 0) {
        fail(r);
        QUIRN_DEVICE_ERROR_PORT(m_stack, kLog, port, m_stack->errorText(r));
        return r;
    }
    QUIRN_DEVICE_INFO_PORT(m_stack, kLog, port, "BLE disconnected");
    return 0;
}

int32_t QuirnPluginBle::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    QUIRN_DEVICE_GUARD(kLog);
    // The command being sent may wait longer for its frames than the last.
    tellHeadLifetime(port);
    const int r = m_lib->m_functions.ZKBLE_Transmit(port, bytes, length);
    // Also a byte count is kept: the core reads the last error as the
    // outcome of the latest operation.
    m_lastError = r;
    if (r < 0) QUIRN_DEVICE_ERROR_PORT(m_stack, kLog, port, m_stack->errorText(r));
    return r;
}

int32_t QuirnPluginBle::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    QUIRN_DEVICE_GUARD(kLog);
    QUIRN_DEVICE_INFO_PORT(m_stack, kLog, port, "Start receive");
    // The library waits up to its "timeout" for one whole frame itself.
    tellHeadLifetime(port);
    const int r = m_lib->m_functions.ZKBLE_Receive(port, buffer, size);
    if (r == 0) return QUIRN_NO_DATA;
    if (r < 0) {
        fail(r);
        QUIRN_DEVICE_ERROR_PORT(m_stack, kLog, port, m_stack->errorText(r));
    }
    return r;
}

int32_t QuirnPluginBle::pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) {
    if (checkLibrary() != 0 || buffer == nullptr || size == 0) return QUIRN_NO_DATA;
    const ZkbleFunctions& f = m_lib->m_functions;
    // Receives run on one thread at a time and a transmit waits at least its
    // own minimum, so the shorter wait reaches no other call.
    f.ZKBLE_PutParameter(port, "timeout", kPendingTimeout);
    tellHeadLifetime(port);
    const int r = f.ZKBLE_Receive(port, buffer, size);
    f.ZKBLE_PutParameter(port, "timeout", kReceiveTimeout);
    return r > 0 ? r : QUIRN_NO_DATA;
}

int32_t QuirnPluginBle::pliReceiveBounded(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) {
    if (checkLibrary() != 0 || timeoutMs <= 0 || timeoutMs >= kReceiveTimeoutMs)
        return pliReceive(port, buffer, size);
    const ZkbleFunctions& f = m_lib->m_functions;
    f.ZKBLE_PutParameter(port, "timeout", std::to_string(timeoutMs).c_str());
    const int32_t r = pliReceive(port, buffer, size);
    f.ZKBLE_PutParameter(port, "timeout", kReceiveTimeout);
    return r;
}

void QuirnPluginBle::tellHeadLifetime(int32_t port) {
    const int32_t ms = headLifetimeToTell();
    // A library without the parameter keeps its own lifetime.
    if (ms > 0) m_lib->m_functions.ZKBLE_PutParameter(port, kHeadLifetime, std::to_string(ms).c_str());
}

void QuirnPluginBle::pliHeldIsStale(int32_t port) {
    if (checkLibrary() != 0) return;
    // A library without the parameter keeps its own way of giving up bytes.
    m_lib->m_functions.ZKBLE_PutParameter(port, "resync", "1");
}

int32_t QuirnPluginBle::pliPutParam(int32_t, const char*, const char*) {
    QUIRN_DEVICE_GUARD(kLog);
    return QUIRN_ERR_NOT_IMPLEMENTED;
}

int32_t QuirnPluginBle::pliGetParam(int32_t, const char*, char*, uint32_t) {
    QUIRN_DEVICE_GUARD(kLog);
    return QUIRN_ERR_NOT_IMPLEMENTED;
}
