#include "quirnUsbManager.h"

#include <cstring>
#include <ios>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "zkHelper.h"
#include "zkParameter.h"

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

// A double quote in a text is written as an apostrophe: the reader is
// reported whatever its texts hold.
std::string ZkusbManager::scanInfoToString(const char* readerType, const char* deviceId) {
    return ZkParameter::Writer::shown()
        .keyword("USB")
        .quoted("ReaderType", readerType != nullptr ? readerType : "")
        .value("DeviceId", deviceId != nullptr ? deviceId : "")
        .text();
}

// Each start and stop runs whole under the manager's order, its library
// calls included; a callback it replaces or clears is waited for after the
// order is given back, since the callback may start or stop the discovery
// itself.
int32_t ZkusbManager::startDiscover(void* context, Callback callback) {
    try {
        int count = 0;
        std::vector<std::string> found;
        {
            QuirnDiscoveryOrder::Turn turn(m_order);
            // From inside the callback, while another thread's stop removes
            // the handlers: this start comes before that stop.
            if (!turn.taken()) return QUIRN_ERR_TERMINATED;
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
            // Before the handlers, so that their first event finds it.
            m_callback.store(context, callback);
            USBM_LOG("Set event callback: parent=0x" << std::hex << reinterpret_cast<uintptr_t>(context)
                                                    << " cbEvent=0x" << reinterpret_cast<uintptr_t>(callback));
            registerCallbacks();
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
            std::lock_guard<std::mutex> scanLock(m_scanMutex);
            m_scanList = found;
        }
        // A call of the earlier callback still running on another thread.
        m_callback.wait();
        // Through the callback slot, outside the order, so that a stop (also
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
            QuirnDiscoveryOrder::Turn turn(m_order);
            // From inside the callback, while another thread's stop removes the handlers.
            if (!turn.taken()) return 0;
            begin();
            const int32_t usable = checkLibraryState();
            if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
            {
                // Removing a handler waits for the library's thread to leave it.
                QuirnDiscoveryOrder::LibraryWait wait(m_order);
                unregisterCallbacks();
            }
            m_callback.unset();
            USBM_LOG("Set event callback off");
        }
        // Waits for a call of the callback still running on another thread
        // (not for one on this thread: a stop from inside the callback).
        m_callback.wait();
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
