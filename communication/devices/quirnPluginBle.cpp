#include "quirnPluginBle.h"

#include "quirnLogger.h"
#include "zkParameter.h"

#define BLE_LOG(stack, message) QUIRN_LOG((stack)->m_logger, QuirnLogger::kLogBle, message)
#define BLE_ERROR(stack, message) QUIRN_LOG_ERROR((stack)->m_logger, QuirnLogger::kLogBle, message)

QuirnPluginBle::QuirnPluginBle(QuirnStack* stack) : QuirnPlugin(stack) {
    m_type = QUIRN_PLUGIN_BLE;
    try {
        m_libraryLoaded = m_lib.load();
        m_versionAccepted = m_libraryLoaded && m_lib.isVersionMatching();
        if (!m_versionAccepted) BLE_ERROR(m_stack, "Load ZKBLE failed: " << m_lib.versionInfo());
    } catch (...) {
        // Construction never fails; the flags stay false and every operation says so.
    }
}

QuirnPluginBle::~QuirnPluginBle() = default;

int32_t QuirnPluginBle::fail(int32_t code) {
    m_lastError = code;
    return code;
}

int32_t QuirnPluginBle::checkLibrary() {
    if (!m_libraryLoaded) return fail(QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    if (!m_versionAccepted) return fail(QUIRN_ERR_PLUGIN_VERSION);
    return 0;
}

const char* QuirnPluginBle::pliErrorText(int32_t code) {
    try {
        if (!m_libraryLoaded) {
            m_errorText.clear();
        } else if (code == QUIRN_ERR_PLUGIN_VERSION) {
            m_errorText = m_lib.versionInfo();
        } else {
            const char* text = m_lib.m_functions.ZKBLE_GetErrorText(code);
            m_errorText = text != nullptr ? text : "";
        }
    } catch (...) {
        m_errorText.clear();
    }
    return m_errorText.c_str();
}

int32_t QuirnPluginBle::pliConnect(const char* connector) {
    try {
        return connect(connector);
    } catch (...) {
        return fail(QUIRN_ERR_CREATE);
    }
}

int32_t QuirnPluginBle::connect(const char* connector) {
    if (!m_libraryLoaded) {
        fail(QUIRN_ERR_CANNOT_LOAD_PLUGIN);
        BLE_ERROR(m_stack, m_stack->errorText(QUIRN_ERR_CANNOT_LOAD_PLUGIN));
        return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    }
    const char* text = connector != nullptr ? connector : "";
    BLE_LOG(m_stack, "connector=" << text);
    std::string keyword, unused;
    ZkParameter::parseSection(text, keyword, unused, ':', true);
    const bool spp = keyword == "bthspp";
    if (!spp && keyword != "bthle") {
        fail(QUIRN_ERR_CONNECTION_PARAMETER);
        BLE_ERROR(m_stack, m_stack->errorText(QUIRN_ERR_CONNECTION_PARAMETER));
        return QUIRN_ERR_CONNECTION_PARAMETER;
    }
    if (!m_versionAccepted) {
        fail(QUIRN_ERR_PLUGIN_VERSION);
        BLE_ERROR(m_stack, m_stack->errorText(QUIRN_ERR_PLUGIN_VERSION));
        return QUIRN_ERR_PLUGIN_VERSION;
    }
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    std::string mac;
    if (!ZkParameter::valueOfTag(map, "macaddress", mac) || mac.empty()) {
        fail(QUIRN_ERR_CONNECTION_PARAMETER);
        BLE_ERROR(m_stack, m_stack->errorText(QUIRN_ERR_CONNECTION_PARAMETER));
        return QUIRN_ERR_CONNECTION_PARAMETER;
    }
    std::string secure;
    const bool secureOn = ZkParameter::valueOfTag(map, "secure", secure) && !secure.empty() && secure != "off" &&
                          secure != "0";
    const ZkbleFunctions& f = m_lib.m_functions;
    const int connection = spp ? f.ZKBLE_ConnectSpp(mac.c_str(), secureOn ? 1 : 0) : f.ZKBLE_Connect(mac.c_str());
    if (connection < 0) {
        fail(connection);
        BLE_ERROR(m_stack, "Connect " << mac << " failed: " << m_stack->errorText(connection));
        return connection;
    }
    BLE_LOG(m_stack, (spp ? "BTHSPP" : "BTHLE") << " connected to " << mac);
    return connection;
}

int32_t QuirnPluginBle::pliDisconnect(int32_t port) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    const int r = m_lib.m_functions.ZKBLE_Disconnect(port);
    if (r < 0) return fail(r);
    BLE_LOG(m_stack, "Bluetooth disconnected");
    return r;
}

int32_t QuirnPluginBle::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    const int r = m_lib.m_functions.ZKBLE_Transmit(port, bytes, length);
    return r < 0 ? fail(r) : r;
}

int32_t QuirnPluginBle::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    const int r = m_lib.m_functions.ZKBLE_Receive(port, buffer, size);
    if (r == 0) return QUIRN_NO_DATA;
    return r < 0 ? fail(r) : r;
}
