#include "quirnPluginGadget.h"

#include <memory>

#include "quirnDeviceLog.h"
#include "quirnLogger.h"
#include "zkParameter.h"

#define GADGET_LOG(stack, message) QUIRN_LOG((stack)->m_logger, QuirnLogger::kLogGadget, message)
#define GADGET_ERROR(stack, message) QUIRN_LOG_ERROR((stack)->m_logger, QuirnLogger::kLogGadget, message)

// ---------------------------------------------------------------- QuirnPluginGadget

QuirnPluginGadget::QuirnPluginGadget(QuirnStack* stack)
    : QuirnDevicePlugin(stack, QUIRN_PLUGIN_GADGET, QuirnLogger::kLogGadget, g_zkgadgetLib),
      m_offered(false),
      m_offeredLoaded(false),
      m_offeredAccepted(false),
      m_offeredPort(-1) {}

QuirnPluginGadget::QuirnPluginGadget(QuirnStack* stack, const QuirnListenerGadget& listener)
    : QuirnDevicePlugin(stack, QUIRN_PLUGIN_GADGET, QuirnLogger::kLogGadget, g_zkgadgetLib),
      m_offered(true),
      m_offeredLoaded(listener.m_libraryLoaded),
      m_offeredAccepted(listener.m_versionAccepted),
      m_offeredPort(listener.m_portHandle.load()) {}

QuirnPluginGadget::~QuirnPluginGadget() = default;

int32_t QuirnPluginGadget::connect(const char*) { return fail(QUIRN_ERR_NOT_IMPLEMENTED); }

int32_t QuirnPluginGadget::pliAccept() {
    if (!m_offered) {
        GADGET_ERROR(m_stack, "Dynamic_cast error on accept");
        return fail(QUIRN_ERR_NULL_POINTER);
    }
    m_libraryLoaded = m_offeredLoaded;
    m_versionAccepted = m_offeredAccepted;
    m_port = m_offeredPort;
    QuirnLogger* logger = m_stack->m_logger;
    if (logger != nullptr)
        ZK_LOG(logger, QuirnLogger::kLogGadget, " PH=0x" << std::hex << m_offeredPort, "GADGET port accepted");
    return m_offeredPort;
}

int32_t QuirnPluginGadget::checkTransfer() {
    if (m_port.load() < 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
    return checkLibrary();
}

// ---------------------------------------------------------------- QuirnListenerGadget

QuirnListenerGadget::QuirnListenerGadget(QuirnStack* stack) : QuirnDeviceListener(stack, QuirnLogger::kLogGadget) {
    m_type = QUIRN_PLUGIN_GADGET;
    // The loader is shared: load it only when no earlier user did.
    quirnLoadDeviceLibrary(g_zkgadgetLib, true, m_libraryLoaded, m_versionAccepted);
    QUIRN_DEVICE_LOG_LOAD(m_stack, QuirnLogger::kLogGadget, g_zkgadgetLib, m_libraryLoaded, m_versionAccepted,
                          QuirnDeviceLibrary<ZkgadgetLib>::kLoadFailed);
}

QuirnListenerGadget::~QuirnListenerGadget() { stop(); }

int32_t QuirnListenerGadget::start(const char* parameter) {
    if (parameter == nullptr) return QUIRN_ERR_LISTENER_PARAMETER;
    if (!canHandOver()) return QUIRN_ERR_LISTENER_RUNNING;
    if (!m_libraryLoaded) return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    if (!m_versionAccepted) return QUIRN_ERR_PLUGIN_VERSION;
    try {
        return startGadget(parameter);
    } catch (...) {
        // Thrown while the text was read, before the lock was taken.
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

    if (!takeLock()) return QUIRN_ERR_LISTENER_RUNNING;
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
    const int port = g_zkgadgetLib.m_functions.ZKGADGET_StartGadget(&start);
    if (port < 0) {
        GADGET_ERROR(stack, "Start Gadget failed: rc=" << port);
        stack->m_connectionLock.release();
        return port;
    }
    m_portHandle = port;
    int32_t r = QUIRN_ERR_CREATE;
    try {
        r = handOver(std::unique_ptr<QuirnPlugin>(new QuirnPluginGadget(stack, *this)), kPeer);
    } catch (...) {
        // Not even the plug-in could be built: refused like any hand-over.
    }
    // The connection is live: its channel thread releases the lock when it ends.
    if (r >= 0) return 0;
    GADGET_ERROR(stack, "Start Gadget canceled");
    stop();
    stack->m_connectionLock.release();
    return r;
}

void QuirnListenerGadget::stop() {
    const int32_t port = m_portHandle.exchange(-1);
    if (port >= 0 && m_libraryLoaded && m_versionAccepted) g_zkgadgetLib.m_functions.ZKGADGET_StopGadget(port);
}
