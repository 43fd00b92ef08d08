#include "quirnStack.h"

#include "quirnCore.h"
#include "quirnPluginTcp.h"
#include "quirnReceive.h"
#include "quirnStackEvents.h"
#include "quirnTransmit.h"

QuirnStack::QuirnStack() { init(); }

// The listener and the plug-in write stack fields as they go, so they go
// while every field is still there.
QuirnStack::~QuirnStack() {
    m_listener.reset();
    m_plugin.reset();
}

void QuirnStack::init() {
    m_readerHandle = -1;
    m_portHandle = -1;
    setConnector("");
    m_busAddress = 0xFF;
    m_generation = ZkProt::kGenAdvanced;
    m_events = nullptr;
    m_transmitter = nullptr;
    m_receiver = nullptr;
    m_plugin.reset();
    m_listener.reset();
    m_acceptedPluginType = 0;
    m_logger = nullptr;
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_removedPluginError = 0;
}

std::string QuirnStack::connector() const {
    std::lock_guard<std::mutex> lock(m_connectorMutex);
    return m_connector;
}

void QuirnStack::setConnector(const std::string& connector) {
    std::lock_guard<std::mutex> lock(m_connectorMutex);
    m_connector = connector;
}

int32_t QuirnStack::handOver(std::unique_ptr<QuirnPlugin> plugin, int32_t portHandle, const std::string& peer) {
    if (m_events == nullptr) return QUIRN_ERR_LISTENER_RUNNING;
    return m_events->connectionAccepted(this, std::move(plugin), portHandle, peer);
}

int QuirnStack::wakeDescriptor() const { return m_receiver != nullptr ? m_receiver->wakeDescriptor() : -1; }

void QuirnStack::removePlugin() {
    if (!m_plugin) return;
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        const int32_t code = m_plugin->pliLastError(m_portHandle.load());
        m_removedPluginError = code;
        const char* text = m_plugin->pliErrorText(code);
        m_removedPluginErrorText = text != nullptr ? text : "";
    }
    std::unique_ptr<QuirnPlugin> plugin;
    if (m_transmitter != nullptr) {
        std::lock_guard<std::mutex> transmitLock(m_transmitter->m_mutex);
        std::lock_guard<std::mutex> textLock(m_textMutex);
        plugin = std::move(m_plugin);
    } else {
        std::lock_guard<std::mutex> textLock(m_textMutex);
        plugin = std::move(m_plugin);
    }
    plugin.reset();
}

void QuirnStack::setPlugin(std::unique_ptr<QuirnPlugin> plugin) {
    {
        std::unique_lock<std::mutex> transmitLock;
        if (m_transmitter != nullptr) transmitLock = std::unique_lock<std::mutex>(m_transmitter->m_mutex);
        std::lock_guard<std::mutex> textLock(m_textMutex);
        m_plugin.swap(plugin);
    }
    // A plug-in replaced here is deleted outside the locks: no other thread
    // can reach it any more.
}

void QuirnStack::removeListener() { m_listener.reset(); }

void QuirnStack::endConnection() {
    // Under the transmit lock: another thread may be sending on the socket
    // that the disconnect closes (and whose number may be reused at once).
    if (m_plugin) {
        if (m_transmitter != nullptr) {
            std::lock_guard<std::mutex> transmitLock(m_transmitter->m_mutex);
            m_plugin->pliDisconnect(m_portHandle.load());
        } else {
            m_plugin->pliDisconnect(m_portHandle.load());
        }
    }
    m_portHandle = -1;
    m_acceptedPeer.clear();
    m_acceptedPluginType = 0;
    removePlugin();
}

void QuirnStack::clearPluginError() {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_removedPluginError = 0;
    m_removedPluginErrorText.clear();
}

std::string QuirnStack::errorText(int32_t code) {
    if (code == 0) return "Ok, no error";
    if (code >= -5999 && code <= -5000 && code != QUIRN_ERR_PLUGIN_VERSION) return Quirn::errorText(code);
    std::lock_guard<std::mutex> lock(m_textMutex);
    if (m_plugin) {
        const char* text = m_plugin->pliErrorText(code);
        return text != nullptr ? text : "";
    }
    if (code == m_removedPluginError) return m_removedPluginErrorText;
    // A listener's codes, when no plug-in is left to give a text.
    if (m_listenerType.load() == QUIRN_PLUGIN_TCP && QuirnPluginTcp::isTcpError(code))
        return QuirnPluginTcp::tcpErrorText(code);
    return "Plugin error " + std::to_string(code);
}
