#include "quirnBleManager.h"

#include <cstring>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "zkHelper.h"

#define BLEM_LOG(message) QUIRN_MANAGER_LOG(this, message)

ZkbleManager g_bleManager;

ZkbleManager* ZkbleManager::instance() { return &g_bleManager; }

ZkbleManager::ZkbleManager() = default;

ZkbleManager::~ZkbleManager() {
    try {
        if (libraryReady()) m_lib->m_functions.ZKBLE_RegisterScanCallback(nullptr, nullptr);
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

int32_t ZkbleManager::prepare(Callback callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    begin();
    BLEM_LOG("startDiscover");
    if (callback == nullptr) return QUIRN_MANAGER_FAIL(QUIRN_ERR_NULL_POINTER);
    const int32_t usable = loadLibrary();
    return usable < 0 ? QUIRN_MANAGER_FAIL(usable) : 0;
}

int32_t ZkbleManager::scan() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const ZkbleFunctions& f = m_lib->m_functions;
    int r = f.ZKBLE_RegisterScanCallback(this, &ZkbleManager::scanHandler);
    if (r >= 0) {
        r = f.ZKBLE_StartScan();
        if (r < 0) f.ZKBLE_RegisterScanCallback(nullptr, nullptr);
    }
    return r < 0 ? QUIRN_MANAGER_FAIL(r) : 0;
}

int32_t ZkbleManager::startDiscover(void* context, Callback callback) {
    try {
        const int32_t prepared = prepare(callback);
        if (prepared < 0) return prepared;
        // Before the scan, so that its first advertisement finds it; outside the
        // lock, since setting it waits for a running call of the earlier one,
        // which may be inside an operation of its own.
        m_callback.set(context, callback);
        const int32_t r = scan();
        if (r < 0) m_callback.clear();
        return r;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkbleManager::stopDiscover() {
    try {
        int32_t r;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            begin();
            BLEM_LOG("stopDiscover");
            const int32_t usable = checkLibraryState();
            if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
            const ZkbleFunctions& f = m_lib->m_functions;
            r = f.ZKBLE_StopScan();
            f.ZKBLE_RegisterScanCallback(nullptr, nullptr);
            if (r < 0) QUIRN_MANAGER_FAIL(r);
        }
        m_callback.clear();
        return r;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

void ZkbleManager::scanHandler(void* context, int state, const ZKBLE_AdvertisementRecord* record) {
    auto* self = static_cast<ZkbleManager*>(context);
    if (self == nullptr || record == nullptr) return;
    self->m_callback.report(state, [record] { return scanInfoToString(record); });
}
