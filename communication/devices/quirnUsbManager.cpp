#include "quirnUsbManager.h"

#include <cstring>
#include <ios>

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

// A text the library wrote into a field of N bytes, read within the field
// even when the library left it without its terminating zero.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

ZkusbManager g_usbManager;

ZkusbManager* ZkusbManager::instance() { return &g_usbManager; }

ZkusbManager::ZkusbManager() = default;

int ZkusbManager::registerCallbacks() {
    const ZkusbFunctions& f = m_lib->m_functions;
    m_rescan = f.ZKUSB_Scan;
    const ZKUSB_EventHandlerRecord plug = handlerRecord(ZKUSB_EVENT_PLUG, this, &ZkusbManager::cbPlug);
    const int r = f.ZKUSB_AddEventHandler(0, &plug);
    if (r != 0) return r;
    const ZKUSB_EventHandlerRecord unplug = handlerRecord(ZKUSB_EVENT_UNPLUG, this, &ZkusbManager::cbUnplug);
    return f.ZKUSB_AddEventHandler(0, &unplug);
}

int ZkusbManager::unregisterCallbacks() {
    const ZkusbFunctions& f = m_lib->m_functions;
    const ZKUSB_EventHandlerRecord plug = handlerRecord(ZKUSB_EVENT_PLUG, this, &ZkusbManager::cbPlug);
    const ZKUSB_EventHandlerRecord unplug = handlerRecord(ZKUSB_EVENT_UNPLUG, this, &ZkusbManager::cbUnplug);
    f.ZKUSB_DelEventHandler(0, &plug);
    f.ZKUSB_DelEventHandler(0, &unplug);
    return 0;
}

std::string ZkusbManager::scanInfoToString(const char* readerType, const char* deviceId) {
    return "USB:ReaderType=" + quirnDiscoveryQuoted(readerType != nullptr ? readerType : "") +
           ":DeviceId=" + quirnDiscoveryPlain(deviceId != nullptr ? deviceId : "");
}

int32_t ZkusbManager::startDiscover(void* context, Callback callback) {
    try {
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            begin();
            {
                std::lock_guard<std::mutex> scanLock(m_scanMutex);
                m_scanList.clear();
            }
            const int32_t usable = loadLibrary();
            if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
            const ZkusbFunctions& f = m_lib->m_functions;
            const int scanned = f.ZKUSB_Scan(kScanMask, 0);
            if (scanned < 0 && scanned != ZKUSB_ERR_NO_DEVICE) return QUIRN_MANAGER_FAIL(scanned);
            // A negative size is handed back as it is, though not as an error.
            count = scanned == ZKUSB_ERR_NO_DEVICE ? 0 : f.ZKUSB_GetScanListSize();
            USBM_LOG(count << " devices detected");
        }
        // Before the handlers, so that their first event finds it; outside the
        // lock, since setting it waits for a running call of the earlier one,
        // which may be inside an operation of its own.
        m_callback.set(context, callback);
        USBM_LOG("Set event callback: parent=0x" << std::hex << reinterpret_cast<uintptr_t>(context)
                                                << " cbEvent=0x" << reinterpret_cast<uintptr_t>(callback));
        std::vector<std::string> found;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            registerCallbacks();
            if (count < 1) return count;
            const ZkusbFunctions& f = m_lib->m_functions;
            for (int i = 0; i < count; ++i) {
                // One byte beyond each field, so that a text the library left
                // unterminated is still read within its field.
                char deviceId[ZKUSB_DEVICE_ID_SIZE + 1] = {};
                char deviceName[ZKUSB_DEVICE_NAME_SIZE + 1] = {};
                f.ZKUSB_GetScanListPara(i, "Device-ID", deviceId);
                f.ZKUSB_GetScanListPara(i, "DeviceName", deviceName);
                deviceId[ZKUSB_DEVICE_ID_SIZE] = '\0';
                deviceName[ZKUSB_DEVICE_NAME_SIZE] = '\0';
                found.push_back(scanInfoToString(fieldText(deviceName).c_str(), fieldText(deviceId).c_str()));
                USBM_LOG("Reader scanned:" << found.back());
            }
            // Whole, so that it is one scan's list even when another start
            // ran between the two locked parts.
            std::lock_guard<std::mutex> scanLock(m_scanMutex);
            m_scanList = found;
        }
        // Through the callback slot, outside the lock, so that a stop (also
        // from inside the callback) ends these reports as well.
        for (const std::string& record : found) m_callback.report(1, [&record] { return record; });
        return count;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkusbManager::stopDiscover() {
    try {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            begin();
            const int32_t usable = checkLibraryState();
            if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
        }
        // The library is loaded for good now, so its entry points stay.
        unregisterCallbacks();
        m_callback.clear();
        USBM_LOG("Set event callback off");
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

ZkusbManager::~ZkusbManager() {
    try {
        if (libraryReady()) unregisterCallbacks();
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

const char* ZkusbManager::scanInfo(uint32_t index) {
    std::lock_guard<std::mutex> lock(m_scanMutex);
    return index < m_scanList.size() ? m_scanList[index].c_str() : nullptr;
}

void ZkusbManager::cbPlug(void*, int, unsigned int deviceId, const char* deviceName) {
    instance()->reportEvent("ZkusbManager::cbPlug", 1, deviceId, deviceName);
}

void ZkusbManager::cbUnplug(void*, int, unsigned int deviceId, const char* deviceName) {
    instance()->reportEvent("ZkusbManager::cbUnplug", 2, deviceId, deviceName);
}

void ZkusbManager::reportEvent(const char* function, int32_t state, unsigned int deviceId, const char* deviceName) {
    // Its result does not matter: the event is reported all the same.
    if (auto* rescan = m_rescan.load()) rescan(kScanMask, 0);
    const char* what = state == 1 ? "Event-callback for new reader: " : "Event-callback for reader gone: ";
    const bool set = m_callback.deliver([&](auto&& call) {
        const std::string text =
            scanInfoToString(deviceName != nullptr ? deviceName : "", ZkHelper::deviceIdToHexString(deviceId).c_str());
        QUIRN_MANAGER_LINE_(this, function, false, what << text);
        call(state, text);
    });
    if (!set) QUIRN_MANAGER_LINE_(this, function, false, (state == 1 ? "No plug-callback set" : "No unplug-callback set"));
}
