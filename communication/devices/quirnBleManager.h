// Bluetooth LE discovery manager: scans for advertising readers through the
// Bluetooth device library libzkble.so.
#ifndef QUIRN_BLE_MANAGER_H
#define QUIRN_BLE_MANAGER_H

#include <cstdint>
#include <string>

#include "quirnDeviceManager.h"

// One process-wide object, g_bleManager, built when the library is loaded.
// Its logger (reader handle 0) is created by the first discovery start or
// stop; the Bluetooth library is loaded by the first discovery start that has
// a callback, and never again.
//
// Every advertisement of state 1 (seen) or 2 (gone) goes to the callback, on
// the library's thread, with the state and the record text
//   BLE:ReaderType=<decimal>:DeviceId=<eight hex digits>:MacAddress="<mac>"
// (the address quoted, since it holds colons).
class ZkbleManager : public QuirnDiscoveryManager<ZkbleLib> {
public:
    static ZkbleManager* instance();

    ZkbleManager();
    // Takes the scan handler back from a usable library, so that it calls no more.
    ~ZkbleManager();

    // Stores the pair, registers cbEvent and starts the scan: 0 when it runs;
    // -5010 for a null callback (nothing stored), -5021 / -5022 from the load,
    // or the library's negative start result (the pair stays stored and the
    // handler registered until stopDiscover). A second start while one runs
    // replaces the pair and starts the scan again. The callback may call every
    // operation of the manager, stopDiscover too. Starts and stops run one at
    // a time, each whole; a start made from inside the callback while another
    // thread's stop is ending the scan comes before that stop and is refused
    // with -5011.
    int32_t startDiscover(void* context, Callback callback);
    // Stops the scan, takes the handler back and clears the pair; the
    // library's result of stopping (never kept as last error), or -5021 /
    // -5022; 0 from inside the callback while another thread's stop is
    // ending the scan. Once it has returned, the callback is not running on
    // another thread and is not called again.
    int32_t stopDiscover();

    // The record text of an advertisement; empty for a null record. A double
    // quote in the address is written as an apostrophe.
    static std::string scanInfoToString(const ZKBLE_AdvertisementRecord* record);

    // The advertisement handler registered with the library; called on its
    // thread. context is ignored: it always works on instance().
    static void cbEvent(void* context, int state, const ZKBLE_AdvertisementRecord* record);

private:
    void registerCallback();
    void unregisterCallback();
};

extern ZkbleManager g_bleManager;

#endif
