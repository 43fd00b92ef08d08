#include "quirnUsbManager.h"

#include "quirnCore.h"
#include "quirnLogger.h"
#include "quirnManagerText.h"
#include "zkHelper.h"

#define USBM_LOG(message) QUIRN_LOG(m_logger.get(), QuirnLogger::kLogUsbManager, message)
#define USBM_ERROR(message) QUIRN_LOG_ERROR(m_logger.get(), QuirnLogger::kLogUsbManager, message)

namespace {

constexpr const char* kNoError = "Ok, no error";
constexpr int kScanMask = 0x0F;
constexpr int32_t kEventFilter = 4;

ZKUSB_EventHandlerRecord handlerRecord(int32_t event, void* context, ZKUSB_EventCallback handler) {
    ZKUSB_EventHandlerRecord record{};
    record.event = event;
    record.flags = 0;
    record.filter = kEventFilter;
    record.context = context;
    record.handler = handler;
    return record;
}

}  // namespace

ZkusbManager g_usbManager;

ZkusbManager* ZkusbManager::instance() { return &g_usbManager; }

ZkusbManager::ZkusbManager() : m_lastErrorText(kNoError) {}

ZkusbManager::~ZkusbManager() = default;

QuirnLogger* ZkusbManager::logger() {
    if (!m_logger) m_logger.reset(new QuirnLogger(0));
    return m_logger.get();
}

void ZkusbManager::resetError() {
    m_lastError = 0;
    m_lastErrorText = kNoError;
}

int32_t ZkusbManager::fail(int32_t code) {
    m_lastError = code;
    m_lastErrorText = quirnManagerErrorText(code, m_lib.get(), [&](int32_t c) {
        return quirnBufferedErrorText(m_lib->m_functions.ZKUSB_GetErrorText, c, ZKUSB_ERROR_TEXT_SIZE);
    });
    USBM_ERROR(m_lastErrorText);
    return code;
}

int32_t ZkusbManager::useLibrary(bool load) {
    if (load) {
        if (!m_lib) m_lib.reset(new ZkusbLib());
        // Loaded once and kept: a reload would close the library under its handlers.
        if (!m_lib->isValid() && !m_lib->load()) USBM_ERROR("Load ZKUSB failed: " << m_lib->versionInfo());
    }
    if (!m_lib || !m_lib->isValid()) return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    if (!m_lib->isVersionMatching()) return QUIRN_ERR_PLUGIN_VERSION;
    return 0;
}

void ZkusbManager::setCallback(void* context, Callback callback) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_context = context;
    m_callback = callback;
}

int32_t ZkusbManager::addHandlers() {
    const ZkusbFunctions& f = m_lib->m_functions;
    const ZKUSB_EventHandlerRecord plug = handlerRecord(ZKUSB_EVENT_PLUG, this, &ZkusbManager::eventHandler);
    const ZKUSB_EventHandlerRecord unplug = handlerRecord(ZKUSB_EVENT_UNPLUG, this, &ZkusbManager::eventHandler);
    int r = f.ZKUSB_AddEventHandler(0, &plug);
    if (r < 0) return r;
    r = f.ZKUSB_AddEventHandler(0, &unplug);
    if (r < 0) f.ZKUSB_DelEventHandler(0, &plug);
    return r < 0 ? r : 0;
}

void ZkusbManager::removeHandlers() {
    const ZkusbFunctions& f = m_lib->m_functions;
    const ZKUSB_EventHandlerRecord plug = handlerRecord(ZKUSB_EVENT_PLUG, this, &ZkusbManager::eventHandler);
    const ZKUSB_EventHandlerRecord unplug = handlerRecord(ZKUSB_EVENT_UNPLUG, this, &ZkusbManager::eventHandler);
    f.ZKUSB_DelEventHandler(0, &plug);
    f.ZKUSB_DelEventHandler(0, &unplug);
}

std::string ZkusbManager::recordText(const std::string& deviceId, const std::string& deviceName) {
    return "Device-ID=" + deviceId + ":DeviceName=\"" + deviceName + "\"";
}

int32_t ZkusbManager::startDiscover(void* context, Callback callback) {
    std::vector<std::string> found;
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        resetError();
        m_scanList.clear();
        logger();
        USBM_LOG("startDiscover");
        const int32_t usable = useLibrary(true);
        if (usable < 0) return fail(usable);
        const ZkusbFunctions& f = m_lib->m_functions;
        const int scanned = f.ZKUSB_Scan(kScanMask, 0);
        if (scanned < 0 && scanned != ZKUSB_ERR_NO_DEVICE) return fail(scanned);
        setCallback(context, callback);
        const int added = addHandlers();
        if (added < 0) {
            setCallback(nullptr, nullptr);
            return fail(added);
        }
        const int count = scanned == ZKUSB_ERR_NO_DEVICE ? 0 : f.ZKUSB_GetScanListSize();
        if (count < 0) {
            removeHandlers();
            setCallback(nullptr, nullptr);
            return fail(count);
        }
        for (int i = 0; i < count; ++i) {
            char deviceId[ZKUSB_DEVICE_ID_SIZE + 1] = {};
            char deviceName[ZKUSB_DEVICE_NAME_SIZE + 1] = {};
            int r = f.ZKUSB_GetScanListPara(i, "Device-ID", deviceId);
            if (r >= 0) r = f.ZKUSB_GetScanListPara(i, "DeviceName", deviceName);
            if (r < 0) {
                removeHandlers();
                setCallback(nullptr, nullptr);
                m_scanList.clear();
                return fail(r);
            }
            m_scanList.push_back(recordText(deviceId, deviceName));
        }
        found = m_scanList;
        USBM_LOG("startDiscover: " << found.size() << " reader(s) found");
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
    // Outside the lock, so that the callback may ask for the scan list or the last error.
    if (callback != nullptr)
        for (const std::string& record : found) callback(context, 1, record.c_str());
    return static_cast<int32_t>(found.size());
}

int32_t ZkusbManager::stopDiscover() {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        resetError();
        logger();
        USBM_LOG("stopDiscover");
        const int32_t usable = useLibrary(false);
        if (usable < 0) return fail(usable);
        removeHandlers();
        setCallback(nullptr, nullptr);
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

const char* ZkusbManager::scanInfo(uint32_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < m_scanList.size() ? m_scanList[index].c_str() : nullptr;
}

const char* ZkusbManager::lastErrorText() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastErrorText.c_str();
}

void ZkusbManager::eventHandler(void* context, int event, unsigned int deviceId, const char* deviceName) {
    auto* self = static_cast<ZkusbManager*>(context);
    if (self == nullptr) return;
    try {
        void* appContext;
        Callback callback;
        {
            std::lock_guard<std::mutex> lock(self->m_callbackMutex);
            appContext = self->m_context;
            callback = self->m_callback;
        }
        if (callback == nullptr) return;
        const std::string record =
            recordText(ZkHelper::deviceIdToHexString(deviceId), deviceName != nullptr ? deviceName : "");
        callback(appContext, event == ZKUSB_EVENT_UNPLUG ? 2 : 1, record.c_str());
    } catch (...) {
        // Nothing may be thrown into the library's thread.
    }
}
