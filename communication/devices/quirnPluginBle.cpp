#include "quirnPluginBle.h"

#include "quirnDeviceLog.h"
#include "quirnLogger.h"
#include "zkParameter.h"

#define BLE_LOG(stack, message) QUIRN_LOG((stack)->m_logger, QuirnLogger::kLogBle, message)

QuirnPluginBle::QuirnPluginBle(QuirnStack* stack) : QuirnDevicePlugin(stack, QUIRN_PLUGIN_BLE, QuirnLogger::kLogBle) {
    if (m_lib != nullptr)
        QUIRN_DEVICE_LOG_LOAD(m_stack, m_logCondition, *m_lib, m_libraryLoaded, m_versionAccepted, Library::kLoadFailed);
}

QuirnPluginBle::~QuirnPluginBle() = default;

// The library is checked before the keyword, the version after it.
int32_t QuirnPluginBle::connect(const char* connector) {
    if (!m_libraryLoaded) return failLogged(QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    const char* text = connector != nullptr ? connector : "";
    BLE_LOG(m_stack, "connector=" << text);
    std::string keyword, unused;
    ZkParameter::parseSection(text, keyword, unused, ':', true);
    const bool spp = keyword == "bthspp";
    if (!spp && keyword != "bthle") return failLogged(QUIRN_ERR_CONNECTION_PARAMETER);
    if (!m_versionAccepted) return failLogged(QUIRN_ERR_PLUGIN_VERSION);
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    std::string mac;
    if (!ZkParameter::valueOfTag(map, "macaddress", mac) || mac.empty())
        return failLogged(QUIRN_ERR_CONNECTION_PARAMETER);
    std::string secure;
    const bool secureOn = ZkParameter::valueOfTag(map, "secure", secure) && !secure.empty() && secure != "off" &&
                          secure != "0";
    const ZkbleFunctions& f = m_lib->m_functions;
    const int connection = spp ? f.ZKBLE_ConnectSpp(mac.c_str(), secureOn ? 1 : 0) : f.ZKBLE_Connect(mac.c_str());
    if (connection < 0) return failLogged(connection, "Connect " + mac);
    BLE_LOG(m_stack, (spp ? "BTHSPP" : "BTHLE") << " connected to " << mac);
    return connection;
}
