// Bluetooth LE discovery manager: scans for advertising readers through the
// Bluetooth device library libzkble.so.
#ifndef QUIRN_BLE_MANAGER_H
#define QUIRN_BLE_MANAGER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zkbleLoader.h"

class QuirnLogger;

// One process-wide object, g_bleManager, built when the library is loaded.
// Its logger (reader handle 0) is created by the first discovery start or
// stop; the Bluetooth library is loaded by the first discovery start.
//
// Every advertisement goes to the callback, on the library's thread, with the
// library's state and the record text
//   MacAddress="<mac>":Device-ID=<eight hex digits>:ReaderType=<decimal>
// (the address quoted, since it holds colons).
class ZkbleManager {
public:
    using Callback = void (*)(void* context, int32_t state, const char* text);

    static ZkbleManager* instance();

    ZkbleManager();
    ~ZkbleManager();
    ZkbleManager(const ZkbleManager&) = delete;
    ZkbleManager& operator=(const ZkbleManager&) = delete;

    // 0 when the scan runs; -5010 for a null callback, or a negative error.
    int32_t startDiscover(void* context, Callback callback);
    // The library's result of stopping the scan, or -5021 / -5022.
    int32_t stopDiscover();

    int32_t lastError() const { return m_lastError.load(); }
    // Valid until the manager's next operation.
    const char* lastErrorText();

    static std::string recordText(const ZKBLE_AdvertisementRecord& record);

private:
    static void scanHandler(void* context, int state, const ZKBLE_AdvertisementRecord* record);

    QuirnLogger* logger();
    void resetError();
    int32_t fail(int32_t code);
    int32_t useLibrary(bool load);
    void setCallback(void* context, Callback callback);

    std::mutex m_mutex;  // serialises the operations; guards everything below but the callback
    std::atomic<int32_t> m_lastError{0};
    std::string m_lastErrorText;
    std::unique_ptr<QuirnLogger> m_logger;
    std::unique_ptr<ZkbleLib> m_lib;

    // Read by the library's thread: never held while the library or the
    // application's callback is called.
    std::mutex m_callbackMutex;
    void* m_context = nullptr;
    Callback m_callback = nullptr;
};

extern ZkbleManager g_bleManager;

#endif
