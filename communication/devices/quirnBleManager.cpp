#include "quirnBleManager.h"

#include <cstring>
#include <ios>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "zkHelper.h"

#define BLEM_LOG(message) QUIRN_MANAGER_LOG(this, message)

ZkbleManager g_bleManager;

ZkbleManager* ZkbleManager::instance() { return &g_bleManager; }

ZkbleManager::ZkbleManager() = default;

ZkbleManager::~ZkbleManager() {
    try {
        if (libraryReady()) unregisterCallback();
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

std::string ZkbleManager::scanInfoToString(const ZKBLE_AdvertisementRecord* record) {
    if (record == nullptr) return std::string();
    // Read within its field: a record without a terminating zero is cut there.
    const std::string mac(record->macAddress, strnlen(record->macAddress, sizeof(record->macAddress)));
    return "BLE:ReaderType=" + std::to_string(record->readerType) +
           ":DeviceId=" + ZkHelper::deviceIdToHexString(record->deviceId) + ":MacAddress=" + quirnDiscoveryQuoted(mac);
}

void ZkbleManager::registerCallback() { m_lib->m_functions.ZKBLE_RegisterScanCallback(this, &ZkbleManager::cbEvent); }

void ZkbleManager::unregisterCallback() { m_lib->m_functions.ZKBLE_RegisterScanCallback(nullptr, nullptr); }

// The library's scan calls run outside the lock: stopping (and, in a library
// whose stopped thread is still finishing, starting) may wait for the
// library's thread, whose callback may be inside an operation of this manager.
int32_t ZkbleManager::startDiscover(void* context, Callback callback) {
    try {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            begin();
            if (callback == nullptr) return QUIRN_MANAGER_FAIL(QUIRN_ERR_NULL_POINTER);
            const int32_t usable = loadLibrary();
            if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
        }
        // Before the handler is registered, so that its first advertisement
        // finds the pair; outside the lock, since replacing it waits for a
        // running call of the earlier callback.
        m_callback.set(context, callback);
        BLEM_LOG("Set event callback: parent=0x" << std::hex << reinterpret_cast<uintptr_t>(context)
                                                << " cbEvent=0x" << reinterpret_cast<uintptr_t>(callback));
        registerCallback();
        const int r = m_lib->m_functions.ZKBLE_StartScan();
        if (r < 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return QUIRN_MANAGER_FAIL(r);
        }
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkbleManager::stopDiscover() {
    try {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            begin();
            const int32_t usable = checkLibraryState();
            if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
        }
        const int r = m_lib->m_functions.ZKBLE_StopScan();
        unregisterCallback();
        // Waits for a call of the callback still running on another thread
        // (not for one on this thread: a stop from inside the callback).
        m_callback.clear();
        BLEM_LOG("Set event callback off");
        // A failed stop is only the result: the last error stays "no error".
        return r;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

void ZkbleManager::cbEvent(void*, int state, const ZKBLE_AdvertisementRecord* record) {
    ZkbleManager* self = instance();
    // The pair is taken once; a stop that clears it meanwhile waits for this call.
    const bool set = self->m_callback.deliver([&](auto&& call) {
        if (state != 1 && state != 2) {
            QUIRN_MANAGER_ERROR(self, "Unknown event type: " << state);
            return;
        }
        if (record == nullptr) {
            QUIRN_MANAGER_ERROR(self, "Event without advertisement record: state=" << state);
            return;
        }
        const std::string text = scanInfoToString(record);
        QUIRN_MANAGER_LOG(self, "Event-callback: state=" << state << " scanInfo=" << text);
        call(state, text);
    });
    if (!set) QUIRN_MANAGER_LOG(self, "No event-callback set");
}
