// Bluetooth LE discovery manager: scans for advertising readers through the
// Bluetooth device library libzkble.so.
#ifndef QUIRN_BLE_MANAGER_H
#define QUIRN_BLE_MANAGER_H

#include <cstdint>
#include <mutex>
#include <string>

#include "quirnDeviceManager.h"

// One process-wide object, g_bleManager, built when the library is loaded.
// Its logger (reader handle 0) is created by the first discovery start or
// stop; the Bluetooth library is loaded by the first discovery start.
//
// Every advertisement goes to the callback, on the library's thread, with the
// library's state and the record text
//   BLE:ReaderType=<decimal>:DeviceId=<eight hex digits>:MacAddress="<mac>"
// (the address quoted, since it holds colons).
class ZkbleManager : public QuirnDiscoveryManager<ZkbleLib> {
public:
    static ZkbleManager* instance();

    ZkbleManager();
    // Takes the scan handler back from a usable library, so that it calls no more.
    ~ZkbleManager();

    // 0 when the scan runs; -5010 for a null callback, or a negative error.
    // The callback may call every operation of the manager, stopDiscover too.
    int32_t startDiscover(void* context, Callback callback);
    // The library's result of stopping the scan, or -5021 / -5022. Once it has
    // returned, the callback is not running on another thread and is not
    // called again.
    int32_t stopDiscover();

    // The record text of an advertisement; empty for a null record. A double
    // quote in the address is written as an apostrophe.
    static std::string scanInfoToString(const ZKBLE_AdvertisementRecord* record);

private:
    static void scanHandler(void* context, int state, const ZKBLE_AdvertisementRecord* record);

    // The locked parts of startDiscover: the checks and the load, then the scan.
    int32_t prepare(Callback callback);
    int32_t scan();

    std::mutex m_mutex;  // serialises the operations; guards the loader
};

extern ZkbleManager g_bleManager;

#endif
