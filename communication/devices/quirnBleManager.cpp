#include "quirnBleManager.h"

#include <cstring>
#include <ios>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "zkHelper.h"
#include "zkParameter.h"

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
    // A double quote in the MAC text is written as an apostrophe.
    return ZkParameter::Writer::shown()
        .keyword("BLE")
        .number("ReaderType", record->readerType)
        .value("DeviceId", ZkHelper::deviceIdToHexString(record->deviceId))
        .quoted("MacAddress", mac)
        .text();
}

void ZkbleManager::registerCallback() { m_lib->m_functions.ZKBLE_RegisterScanCallback(this, &ZkbleManager::cbEvent); }

void ZkbleManager::unregisterCallback() { m_lib->m_functions.ZKBLE_RegisterScanCallback(nullptr, nullptr); }

// Each start and stop runs whole under the manager's order, its scan calls
// included; a callback it replaces or clears is waited for after the order
// is given back, since the callback may start or stop the discovery itself.
int32_t ZkbleManager::startDiscover(void* context, Callback callback) {
    try {
        int32_t result = 0;
        {
            QuirnDiscoveryOrder::Turn turn(m_order);
            // From inside the callback, while another thread's stop ends the
            // scan: this start comes before that stop.
            if (!turn.taken()) return QUIRN_ERR_TERMINATED;
            begin();
            if (callback == nullptr) return QUIRN_MANAGER_FAIL(QUIRN_ERR_NULL_POINTER);
            const int32_t usable = loadLibrary();
            if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
            // Before the handler is registered, so that its first
            // advertisement finds the pair.
            m_callback.store(context, callback);
            BLEM_LOG("Set event callback: parent=0x" << std::hex << reinterpret_cast<uintptr_t>(context)
                                                    << " cbEvent=0x" << reinterpret_cast<uintptr_t>(callback));
            registerCallback();
            const int r = m_lib->m_functions.ZKBLE_StartScan();
            if (r < 0) result = QUIRN_MANAGER_FAIL(r);
        }
        // A call of the earlier callback still running on another thread.
        m_callback.wait();
        return result;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkbleManager::stopDiscover() {
    try {
        int r = 0;
        {
            QuirnDiscoveryOrder::Turn turn(m_order);
            // From inside the callback, while another thread's stop ends the scan.
            if (!turn.taken()) return 0;
            begin();
            const int32_t usable = checkLibraryState();
            if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
            {
                // Stopping waits for the library's thread to leave the callback.
                QuirnDiscoveryOrder::LibraryWait wait(m_order);
                r = m_lib->m_functions.ZKBLE_StopScan();
                unregisterCallback();
            }
            m_callback.unset();
            BLEM_LOG("Set event callback off");
        }
        // Waits for a call of the callback still running on another thread
        // (not for one on this thread: a stop from inside the callback).
        m_callback.wait();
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
