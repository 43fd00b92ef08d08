#include "quirnUsbManager.h"

#include "quirnCore.h"
#include "quirnLogger.h"
#include "zkHelper.h"

#define USBM_LOG(message) QUIRN_MANAGER_LOG(this, message)

namespace {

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

ZkusbManager::ZkusbManager() = default;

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

std::string ZkusbManager::scanInfoToString(const char* readerType, const char* deviceId) {
    return "USB:ReaderType=" + quirnDiscoveryQuoted(readerType != nullptr ? readerType : "") +
           ":DeviceId=" + quirnDiscoveryPlain(deviceId != nullptr ? deviceId : "");
}

int32_t ZkusbManager::scan(bool& none) {
    std::lock_guard<std::mutex> lock(m_mutex);
    begin();
    {
        std::lock_guard<std::mutex> scanLock(m_scanMutex);
        m_scanList.clear();
    }
    USBM_LOG("startDiscover");
    const int32_t usable = loadLibrary();
    if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
    const int scanned = m_lib->m_functions.ZKUSB_Scan(kScanMask, 0);
    if (scanned < 0 && scanned != ZKUSB_ERR_NO_DEVICE) return QUIRN_MANAGER_FAIL(scanned);
    none = scanned == ZKUSB_ERR_NO_DEVICE;
    return 0;
}

int32_t ZkusbManager::listen(bool none, std::vector<std::string>& found) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const ZkusbFunctions& f = m_lib->m_functions;
    const int added = addHandlers();
    if (added < 0) return QUIRN_MANAGER_FAIL(added);
    const int count = none ? 0 : f.ZKUSB_GetScanListSize();
    if (count < 0) {
        removeHandlers();
        return QUIRN_MANAGER_FAIL(count);
    }
    for (int i = 0; i < count; ++i) {
        char deviceId[ZKUSB_DEVICE_ID_SIZE + 1] = {};
        char deviceName[ZKUSB_DEVICE_NAME_SIZE + 1] = {};
        int r = f.ZKUSB_GetScanListPara(i, "Device-ID", deviceId);
        if (r >= 0) r = f.ZKUSB_GetScanListPara(i, "DeviceName", deviceName);
        if (r < 0) {
            removeHandlers();
            found.clear();
            return QUIRN_MANAGER_FAIL(r);
        }
        found.push_back(scanInfoToString(deviceName, deviceId));
    }
    {
        std::lock_guard<std::mutex> scanLock(m_scanMutex);
        m_scanList = found;
    }
    USBM_LOG("startDiscover: " << found.size() << " reader(s) found");
    return 0;
}

int32_t ZkusbManager::startDiscover(void* context, Callback callback) {
    try {
        bool none = false;
        const int32_t scanned = scan(none);
        if (scanned < 0) return scanned;
        // Before the handlers, so that their first event finds it; outside the
        // lock, since setting it waits for a running call of the earlier one,
        // which may be inside an operation of its own.
        m_callback.set(context, callback);
        std::vector<std::string> found;
        const int32_t listening = listen(none, found);
        if (listening < 0) {
            m_callback.clear();
            return listening;
        }
        // Through the callback slot too, so that a stop (also from inside the
        // callback) ends these reports as well.
        for (const std::string& record : found) m_callback.report(1, [&record] { return record; });
        return static_cast<int32_t>(found.size());
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkusbManager::stopDiscover() {
    try {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            begin();
            USBM_LOG("stopDiscover");
            const int32_t usable = checkLibraryState();
            if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
            removeHandlers();
        }
        m_callback.clear();
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

ZkusbManager::~ZkusbManager() {
    try {
        if (libraryReady()) removeHandlers();
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

std::string ZkusbManager::scanInfo(uint32_t index) {
    std::lock_guard<std::mutex> lock(m_scanMutex);
    return index < m_scanList.size() ? m_scanList[index] : std::string();
}

void ZkusbManager::eventHandler(void* context, int event, unsigned int deviceId, const char* deviceName) {
    auto* self = static_cast<ZkusbManager*>(context);
    if (self == nullptr) return;
    self->m_callback.report(event == ZKUSB_EVENT_UNPLUG ? 2 : 1, [&] {
        return scanInfoToString(deviceName, ZkHelper::deviceIdToHexString(deviceId).c_str());
    });
}
