#include "quirnPluginGadget.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "quirnDeviceLog.h"
#include "quirnLogger.h"
#include "zkParameter.h"

namespace {

// The loader object is shared by every gadget listener and plug-in of the
// process, and its validity check rewrites the loaded version: loading and
// version texts go one at a time. The function table, once filled, stays.
std::mutex& gadgetLibMutex() {
    static std::mutex mutex;
    return mutex;
}

constexpr uint32_t kLog = QuirnLogger::kLogGadget;

}  // namespace

// The checks before every transmit and receive, at the call site so that the
// error line names the operation: not loaded or too old (without the port),
// the accepted connection gone (with it). The code becomes the last error.
#define GADGET_ENTRY_CHECKS(port)                                                       \
    do {                                                                                \
        int32_t refused_ = 0;                                                           \
        if (!m_libraryLoaded)                                                           \
            refused_ = QUIRN_ERR_CANNOT_LOAD_PLUGIN;                                    \
        else if (!m_versionAccepted)                                                    \
            refused_ = QUIRN_ERR_PLUGIN_VERSION;                                        \
        if (refused_ != 0) {                                                            \
            m_lastError = refused_;                                                     \
            QUIRN_DEVICE_ERROR(m_stack, kLog, m_stack->errorText(refused_));            \
            return refused_;                                                            \
        }                                                                               \
        if (m_stack->m_acceptedPluginType.load() != QUIRN_PLUGIN_GADGET) {              \
            m_lastError = QUIRN_ERR_DISCONNECTED_BY_PEER;                               \
            QUIRN_DEVICE_ERROR_PORT(m_stack, kLog, port,                                \
                                    m_stack->errorText(QUIRN_ERR_DISCONNECTED_BY_PEER)); \
            return QUIRN_ERR_DISCONNECTED_BY_PEER;                                      \
        }                                                                               \
    } while (0)

// ---------------------------------------------------------------- QuirnPluginGadget

QuirnPluginGadget::QuirnPluginGadget(QuirnStack* stack)
    : QuirnDevicePlugin(stack, QUIRN_PLUGIN_GADGET, kLog, g_zkgadgetLib) {}

QuirnPluginGadget::~QuirnPluginGadget() = default;

int32_t QuirnPluginGadget::pliConnect(const char*) { return QUIRN_ERR_NOT_IMPLEMENTED; }

int32_t QuirnPluginGadget::pliDisconnect(int32_t) { return QUIRN_ERR_NOT_IMPLEMENTED; }

int32_t QuirnPluginGadget::pliAccept() {
    const auto* listener = dynamic_cast<const QuirnListenerGadget*>(m_stack->m_listener.get());
    if (listener == nullptr) {
        QUIRN_DEVICE_ERROR(m_stack, kLog, "Dynamic_cast error on accept");
        return QUIRN_ERR_NULL_POINTER;
    }
    m_libraryLoaded = listener->m_libraryLoaded;
    m_versionAccepted = listener->m_versionAccepted;
    const int32_t handle = listener->m_portHandle.load();
    QUIRN_DEVICE_INFO_PORT(m_stack, kLog, handle, "GADGET port accepted");
    return handle;
}

int32_t QuirnPluginGadget::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    GADGET_ENTRY_CHECKS(port);
    const int r = m_lib->m_functions.ZKGADGET_Transmit(port, bytes, length);
    m_lastError = r;
    if (r < 0) QUIRN_DEVICE_ERROR_PORT(m_stack, kLog, port, m_stack->errorText(r));
    return r;
}

int32_t QuirnPluginGadget::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    GADGET_ENTRY_CHECKS(port);
    const int r = m_lib->m_functions.ZKGADGET_Receive(port, buffer, size);
    if (r == 0) return QUIRN_NO_DATA;
    if (r > 0) return r;
    // The listener stopped the gadget while the library waited: the handle
    // is gone, and the connection ends now rather than after the pause.
    if (m_stack->m_acceptedPluginType.load() != QUIRN_PLUGIN_GADGET) {
        m_lastError = QUIRN_ERR_DISCONNECTED_BY_PEER;
        QUIRN_DEVICE_ERROR_PORT(m_stack, kLog, port, m_stack->errorText(QUIRN_ERR_DISCONNECTED_BY_PEER));
        return QUIRN_ERR_DISCONNECTED_BY_PEER;
    }
    m_lastError = r;
    // The library failed at once, perhaps for good: the core calls again
    // without a pause, so the pause is here. Signals do not shorten it.
    timespec wait{0, kReceiveFailurePauseNs};
    while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
    }
    QUIRN_DEVICE_ERROR_PORT(m_stack, kLog, port, m_stack->errorText(r));
    return r;
}

const char* QuirnPluginGadget::pliErrorText(int32_t code) {
    try {
        if (!m_libraryLoaded) {
            m_text.clear();
        } else if (code == QUIRN_ERR_PLUGIN_VERSION) {
            std::lock_guard<std::mutex> lock(gadgetLibMutex());
            m_text = m_lib->versionInfo();
        } else {
            const char* text = m_lib->m_functions.ZKGADGET_GetErrorText(code);
            m_text = text != nullptr ? text : "";
        }
    } catch (...) {
        m_text.clear();
    }
    return m_text.c_str();
}

const char* QuirnPluginGadget::pliLibraryVersion() {
    if (!m_libraryLoaded) return "";
    const char* version = m_lib->m_functions.ZKGADGET_GetVersion();
    return version != nullptr ? version : "";
}

// ---------------------------------------------------------------- QuirnListenerGadget

QuirnListenerGadget::QuirnListenerGadget(QuirnStack* stack) : QuirnDeviceListener(stack, kLog) {
    m_type = QUIRN_PLUGIN_GADGET;
    std::lock_guard<std::mutex> lock(gadgetLibMutex());
    // The loader is shared: load it only when no earlier user did.
    quirnLoadDeviceLibrary(g_zkgadgetLib, true, m_libraryLoaded, m_versionAccepted);
    if (!m_libraryLoaded)
        QUIRN_DEVICE_ERROR(m_stack, kLog,
                           QuirnDeviceLibrary<ZkgadgetLib>::kLoadFailed << g_zkgadgetLib.m_failingStep);
    else if (!m_versionAccepted)
        QUIRN_DEVICE_ERROR(m_stack, kLog, g_zkgadgetLib.versionInfo());
    else
        QUIRN_DEVICE_INFO(m_stack, kLog, g_zkgadgetLib.versionInfo());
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
    std::string usbController, readerType, deviceId, family, interfaceName;
    if (!ZkParameter::valueOfTag(map, "usbcontroller", usbController) ||
        !ZkParameter::valueOfTag(map, "readertype", readerType) ||
        !ZkParameter::valueOfTag(map, "deviceid", deviceId) || !ZkParameter::valueOfTag(map, "family", family) ||
        !ZkParameter::valueOfTag(map, "interface", interfaceName))
        return QUIRN_ERR_LISTENER_PARAMETER;
    auto optional = [&map](const char* tag) {
        std::string v;
        ZkParameter::valueOfTag(map, tag, v);
        return v;
    };
    const std::string manufacturer = optional("manufacturer");
    const std::string identification = optional("identification");
    const std::string productId = optional("productid");
    const std::string pcsc = optional("pcsc");
    const std::string readerTypeId = optional("readertypeid");

    ZKGADGET_START_PARAM record{};
    record.version = kStartRecordVersion;
    record.usbController = usbController.c_str();
    record.deviceId = deviceId.c_str();
    record.identification = identification.c_str();
    record.family = family.c_str();
    record.manufacturer = manufacturer.c_str();
    record.readerType = readerType.c_str();
    record.interfaceName = interfaceName.c_str();
    record.reserved = 0;
    record.productId = productId.c_str();
    record.pcsc = pcsc.c_str();
    record.readerTypeId = readerTypeId.c_str();
    record.timeout = kGadgetTimeoutMs;

    if (!stack->m_connectionLock.takeFor(kLockWaitMs)) {
        QUIRN_DEVICE_ERROR_TID(stack, kLog, "Already started");
        return QUIRN_ERR_LISTENER_RUNNING;
    }
    QUIRN_DEVICE_INFO(stack, kLog, "Start Gadget: " << parameter);
    const int handle = g_zkgadgetLib.m_functions.ZKGADGET_StartGadget(&record);
    if (handle < 0) {
        QUIRN_DEVICE_ERROR(stack, kLog, "Start Gadget failed: rc=" << std::dec << handle);
        stack->m_connectionLock.release();
        return handle;
    }
    m_portHandle = handle;
    stack->m_acceptedPluginType = QUIRN_PLUGIN_GADGET;
    int32_t r = QUIRN_ERR_CREATE;
    try {
        // pliAccept finds this listener on the stack and takes the handle over.
        r = handOver(std::unique_ptr<QuirnPlugin>(new QuirnPluginGadget(stack)), kPeer);
    } catch (...) {
        // Not even the plug-in could be built: refused like any hand-over.
    }
    // The connection is live: the core releases the lock when it ends.
    if (r >= 0) return 0;
    QUIRN_DEVICE_ERROR_TID(stack, kLog, "Start Gadget canceled");
    g_zkgadgetLib.m_functions.ZKGADGET_StopGadget(m_portHandle.exchange(-1));
    stack->m_acceptedPluginType = 0;
    stack->m_connectionLock.release();
    return r;
}

void QuirnListenerGadget::stop() {
    if (!m_libraryLoaded || !m_versionAccepted) return;
    // The type first: the adopted plug-in stops calling the library before
    // the handle becomes invalid, so a receive woken by the stop ends the
    // connection at once instead of pausing on the library's error.
    m_stack->m_acceptedPluginType = 0;
    g_zkgadgetLib.m_functions.ZKGADGET_StopGadget(m_portHandle.exchange(-1));
}
