// Serial-port discovery manager: tells whether a reader answers on a serial
// port, through the serial device library libzkcom.so.
#ifndef QUIRN_COM_MANAGER_H
#define QUIRN_COM_MANAGER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zkcomLoader.h"

class QuirnLogger;

// One process-wide object, g_comManager, built when the library is loaded.
// Its logger (reader handle 0) is created by the first detect, which also
// loads the serial library.
class ZkcomManager {
public:
    static ZkcomManager* instance();

    ZkcomManager();
    ~ZkcomManager();
    ZkcomManager(const ZkcomManager&) = delete;
    ZkcomManager& operator=(const ZkcomManager&) = delete;

    // Asks the library about port number of the device-name prefix (for
    // example /dev/ttyUSB and 0): 1 when a reader answers, 0 when none does,
    // or a negative error (-5005 for a null or empty prefix, or a number below 0
    // or without successor).
    int32_t detect(const char* prefix, int32_t number);

    int32_t lastError() const { return m_lastError.load(); }
    // Valid until the manager's next operation.
    const char* lastErrorText();

private:
    QuirnLogger* logger();
    void resetError();
    int32_t fail(int32_t code);
    int32_t useLibrary();

    std::mutex m_mutex;  // serialises the operations; guards everything below
    std::atomic<int32_t> m_lastError{0};
    std::string m_lastErrorText;
    std::unique_ptr<QuirnLogger> m_logger;
    std::unique_ptr<ZkcomLib> m_lib;
};

extern ZkcomManager g_comManager;

#endif
