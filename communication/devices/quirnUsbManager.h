// USB discovery manager: scans for USB readers and reports readers that are
// plugged in or removed, through the USB device library libzkusb.so.
#ifndef QUIRN_USB_MANAGER_H
#define QUIRN_USB_MANAGER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zkusbLoader.h"

class QuirnLogger;

// One process-wide object, g_usbManager, built when the library is loaded.
// Its logger (reader handle 0) is created by the first discovery start or
// stop; the USB library is loaded by the first discovery start.
//
// Record text of a reader: Device-ID=<id>:DeviceName="<name>", the id as the
// library gives it in a scan (as eight hex digits in plug events), the name
// quoted so that a colon in it does not split the entry.
class ZkusbManager {
public:
    // state 1: a reader was found or plugged in; 2: a reader was removed.
    using Callback = void (*)(void* context, int32_t state, const char* text);

    static ZkusbManager* instance();

    ZkusbManager();
    ~ZkusbManager();
    ZkusbManager(const ZkusbManager&) = delete;
    ZkusbManager& operator=(const ZkusbManager&) = delete;

    // Scans and calls callback (may be null) with state 1 for every reader
    // found, on the calling thread, after which plug and unplug events come on
    // the library's thread. The number of readers found, or a negative error.
    int32_t startDiscover(void* context, Callback callback);
    int32_t stopDiscover();
    // Record text of entry index of the last scan, valid until the next scan;
    // null when index is not below the number of entries.
    const char* scanInfo(uint32_t index);

    int32_t lastError() const { return m_lastError.load(); }
    // Valid until the manager's next operation.
    const char* lastErrorText();

private:
    static void eventHandler(void* context, int event, unsigned int deviceId, const char* deviceName);
    static std::string recordText(const std::string& deviceId, const std::string& deviceName);

    QuirnLogger* logger();
    void resetError();
    int32_t fail(int32_t code);
    // 0 when the library is usable; else -5021 or -5022. load: try to load it first.
    int32_t useLibrary(bool load);
    int32_t addHandlers();
    void removeHandlers();
    void setCallback(void* context, Callback callback);

    std::mutex m_mutex;  // serialises the operations; guards everything below but the callback
    std::atomic<int32_t> m_lastError{0};
    std::string m_lastErrorText;
    std::unique_ptr<QuirnLogger> m_logger;
    std::unique_ptr<ZkusbLib> m_lib;
    std::vector<std::string> m_scanList;

    // Read by the library's thread: never held while the library or the
    // application's callback is called.
    std::mutex m_callbackMutex;
    void* m_context = nullptr;
    Callback m_callback = nullptr;
};

extern ZkusbManager g_usbManager;

#endif
