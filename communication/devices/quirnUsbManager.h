// USB discovery manager: scans for USB readers and reports readers that are
// plugged in or removed, through the USB device library libzkusb.so.
#ifndef QUIRN_USB_MANAGER_H
#define QUIRN_USB_MANAGER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "quirnDeviceManager.h"

// One process-wide object, g_usbManager, built when the library is loaded.
// Its logger (reader handle 0) is created by the first discovery start or
// stop; the USB library is loaded by the first discovery start.
//
// Record text of a reader: USB:ReaderType="<device name>":DeviceId=<id>, the
// id as the library gives it in a scan (as eight hex digits in plug events).
class ZkusbManager : public QuirnDiscoveryManager<ZkusbLib> {
public:
    // state 1: a reader was found or plugged in; 2: a reader was removed.
    static ZkusbManager* instance();

    ZkusbManager();
    // Removes the handlers from a usable library, so that it calls no more.
    ~ZkusbManager();

    // Scans once, keeps a record text per reader found in the scan list,
    // installs the plug and unplug handlers and calls callback (may be null)
    // with state 1 for every reader found, on the calling thread; plug and
    // unplug events then come on the library's thread. The number of readers
    // found (0 when the library finds none), the library's (negative) scan
    // list size, or a negative error. The callback may call every operation
    // of the manager, stopDiscover too. Starts and stops run one at a time,
    // each whole; a start made from inside the callback while another
    // thread's stop is removing the handlers comes before that stop and is
    // refused with -5011.
    int32_t startDiscover(void* context, Callback callback);
    // Removes the handlers and forgets the callback. Once it has returned
    // (unless called from inside the callback), the callback is not running
    // on another thread and is not called again. 0 from inside the callback
    // while another thread's stop is removing the handlers.
    int32_t stopDiscover();
    // Record text of entry index of the last scan; null when index is not
    // below the number of entries. The text belongs to the manager and stays
    // valid until the next startDiscover, so a caller may hold the texts of
    // several entries at once.
    const char* scanInfo(uint32_t index);

    // The record text of a reader with this device name and device id text
    // (null counts as empty); an id with a blank or a colon is quoted, and a
    // double quote in either is written as an apostrophe.
    static std::string scanInfoToString(const char* readerType, const char* deviceId);

    // The library's plug and unplug handlers: rescan, then report the reader
    // with state 1 (plugged) or 2 (removed); the device id as eight hex digits.
    static void cbPlug(void* context, int unused, unsigned int deviceId, const char* deviceName);
    static void cbUnplug(void* context, int unused, unsigned int deviceId, const char* deviceName);

private:
    // Installs the plug handler, then the unplug handler; 0, or the result of
    // the first that failed (the unplug handler is then not installed).
    int registerCallbacks();
    // Removes both; always 0. The library may wait for a handler whose
    // callback is inside an operation of this manager.
    int unregisterCallbacks();
    // What cbPlug and cbUnplug share; function names the handler in its lines.
    void reportEvent(const char* function, int32_t state, unsigned int deviceId, const char* deviceName);

    // ZKUSB_Scan for the handlers' rescan, set before they are installed.
    // Apart from the loader, which the handlers never touch: a library whose
    // thread outlives the removal of its handlers may still call one while
    // the loader goes (its entry points stay until the library is closed).
    std::atomic<int (*)(int, int)> m_rescan{nullptr};
    // Apart from the order, so that a callback may read the scan list while
    // an operation runs.
    std::mutex m_scanMutex;
    std::vector<std::string> m_scanList;
};

extern ZkusbManager g_usbManager;

#endif
