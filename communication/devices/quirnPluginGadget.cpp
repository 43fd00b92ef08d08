#include "quirnPluginGadget.h"

#include "quirnLogger.h"
#include "zkParameter.h"

#define GADGET_LOG(stack, message) QUIRN_LOG((stack)->m_logger, QuirnLogger::kLogGadget, message)
#define GADGET_ERROR(stack, message) QUIRN_LOG_ERROR((stack)->m_logger, QuirnLogger::kLogGadget, message)

// ---------------------------------------------------------------- QuirnPluginGadget

QuirnPluginGadget::QuirnPluginGadget(QuirnStack* stack) : QuirnPlugin(stack) { m_type = QUIRN_PLUGIN_GADGET; }

QuirnPluginGadget::~QuirnPluginGadget() = default;

int32_t QuirnPluginGadget::fail(int32_t code) {
    m_lastError = code;
    return code;
}

const char* QuirnPluginGadget::pliErrorText(int32_t code) {
    try {
        if (!m_libraryLoaded) {
            m_errorText.clear();
        } else if (code == QUIRN_ERR_PLUGIN_VERSION) {
            m_errorText = g_zkgadgetLib.versionInfo();
        } else {
            const char* text = g_zkgadgetLib.m_functions.ZKGADGET_GetErrorText(code);
            m_errorText = text != nullptr ? text : "";
        }
    } catch (...) {
        m_errorText.clear();
    }
    return m_errorText.c_str();
}

int32_t QuirnPluginGadget::pliConnect(const char*) { return fail(QUIRN_ERR_NOT_IMPLEMENTED); }

// The channel thread calls this at the normal end of every connection; the
// last error is left alone so that it still names what ended it.
int32_t QuirnPluginGadget::pliDisconnect(int32_t) {
    m_port = -1;
    return QUIRN_ERR_NOT_IMPLEMENTED;
}

int32_t QuirnPluginGadget::pliAccept() {
    auto* listener = dynamic_cast<QuirnListenerGadget*>(m_stack->m_listener.get());
    if (listener == nullptr) {
        GADGET_ERROR(m_stack, "Dynamic_cast error on accept");
        return fail(QUIRN_ERR_NULL_POINTER);
    }
    m_libraryLoaded = listener->m_libraryLoaded;
    m_versionAccepted = listener->m_versionAccepted;
    const int32_t port = listener->m_portHandle.load();
    m_port = port;
    QuirnLogger* logger = m_stack->m_logger;
    if (logger != nullptr) ZK_LOG(logger, QuirnLogger::kLogGadget, " PH=0x" << std::hex << port, "GADGET port accepted");
    return port;
}

int32_t QuirnPluginGadget::checkConnection() {
    // No gadget taken over, or the connection has ended: the peer is gone.
    // Checked first, since the library state is only known after pliAccept.
    if (m_port.load() < 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    if (!m_libraryLoaded) return fail(QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    if (!m_versionAccepted) return fail(QUIRN_ERR_PLUGIN_VERSION);
    return 0;
}

int32_t QuirnPluginGadget::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    const int32_t usable = checkConnection();
    if (usable < 0) return usable;
    const int r = g_zkgadgetLib.m_functions.ZKGADGET_Transmit(port, bytes, length);
    return r < 0 ? fail(r) : r;
}

int32_t QuirnPluginGadget::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    const int32_t usable = checkConnection();
    if (usable < 0) return usable;
    const int r = g_zkgadgetLib.m_functions.ZKGADGET_Receive(port, buffer, size);
    if (r == 0) return QUIRN_NO_DATA;
    return r < 0 ? fail(r) : r;
}

// ---------------------------------------------------------------- QuirnListenerGadget

QuirnListenerGadget::QuirnListenerGadget(QuirnStack* stack) : QuirnListener(stack) {
    m_type = QUIRN_PLUGIN_GADGET;
    try {
        // The loader is shared: load it only when no earlier user did.
        m_libraryLoaded = g_zkgadgetLib.isValid() || g_zkgadgetLib.load();
        m_versionAccepted = m_libraryLoaded && g_zkgadgetLib.isVersionMatching();
        if (!m_versionAccepted) GADGET_ERROR(m_stack, "Load ZKGADGET failed: " << g_zkgadgetLib.versionInfo());
    } catch (...) {
        // Construction never fails; start() reports what is missing.
    }
}

QuirnListenerGadget::~QuirnListenerGadget() { stop(); }

int32_t QuirnListenerGadget::start(const char* parameter) {
    if (parameter == nullptr) return QUIRN_ERR_LISTENER_PARAMETER;
    if (m_stack->m_acceptFunction == nullptr) return QUIRN_ERR_LISTENER_RUNNING;
    if (!m_libraryLoaded) return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    if (!m_versionAccepted) return QUIRN_ERR_PLUGIN_VERSION;
    try {
        return startGadget(parameter);
    } catch (...) {
        return QUIRN_ERR_LISTENER_PARAMETER;
    }
}

int32_t QuirnListenerGadget::startGadget(const char* parameter) {
    QuirnStack* stack = m_stack;
    ZkParameter::Map map;
    ZkParameter::sectionToMap(parameter, map, ':', true);
    std::string usbController, deviceId;
    if (!ZkParameter::valueOfTag(map, "usbcontroller", usbController) ||
        !ZkParameter::valueOfTag(map, "deviceid", deviceId))
        return QUIRN_ERR_LISTENER_PARAMETER;
    auto value = [&map](const char* tag) {
        std::string v;
        ZkParameter::valueOfTag(map, tag, v);
        return v;
    };
    const std::string identification = value("identification");
    const std::string family = value("family");
    const std::string manufacturer = value("manufacturer");
    const std::string readerType = value("readertype");
    const std::string interfaceName = value("interface");
    const std::string productId = value("productid");
    const std::string pcsc = value("pcsc");
    const std::string readerTypeId = value("readertypeid");

    if (!stack->m_connectionLock.takeFor(kLockWaitMs)) {
        GADGET_ERROR(stack, "Already started");
        return QUIRN_ERR_LISTENER_RUNNING;
    }
    GADGET_LOG(stack, "Start Gadget: " << parameter);
    ZKGADGET_START_PARAM start{};
    start.version = kStartRecordVersion;
    start.usbController = usbController.c_str();
    start.deviceId = deviceId.c_str();
    start.identification = identification.c_str();
    start.family = family.c_str();
    start.manufacturer = manufacturer.c_str();
    start.readerType = readerType.c_str();
    start.interfaceName = interfaceName.c_str();
    start.reserved = 0;
    start.productId = productId.c_str();
    start.pcsc = pcsc.c_str();
    start.readerTypeId = readerTypeId.c_str();
    start.timeout = kGadgetTimeoutMs;
    const ZkgadgetFunctions& f = g_zkgadgetLib.m_functions;
    const int port = f.ZKGADGET_StartGadget(&start);
    if (port < 0) {
        GADGET_ERROR(stack, "Start Gadget failed: rc=" << port);
        stack->m_connectionLock.release();
        return port;
    }
    m_portHandle = port;
    int32_t r = QUIRN_ERR_LISTENER_RUNNING;
    try {
        stack->m_acceptedPeer = "USB from host connection";
        stack->m_acceptedPluginType = QUIRN_PLUGIN_GADGET;
        r = stack->m_acceptFunction(stack);
    } catch (...) {
        r = QUIRN_ERR_LISTENER_RUNNING;
    }
    // The connection is live: its channel thread releases the lock when it ends.
    if (r >= 0) return 0;
    GADGET_ERROR(stack, "Start Gadget canceled");
    f.ZKGADGET_StopGadget(m_portHandle.load());
    stack->m_acceptedPluginType = 0;
    m_portHandle = -1;
    stack->m_connectionLock.release();
    return QUIRN_ERR_LISTENER_RUNNING;
}

void QuirnListenerGadget::stop() {
    if (m_libraryLoaded && m_versionAccepted) g_zkgadgetLib.m_functions.ZKGADGET_StopGadget(m_portHandle.load());
    m_stack->m_acceptedPluginType = 0;
    m_portHandle = -1;
}
