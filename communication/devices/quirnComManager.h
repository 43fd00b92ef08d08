// Serial-port discovery manager: tells whether a reader answers on a serial
// port, through the serial device library libzkcom.so.
#ifndef QUIRN_COM_MANAGER_H
#define QUIRN_COM_MANAGER_H

#include <cstdint>
#include <mutex>

#include "quirnDeviceManager.h"

// One process-wide object, g_comManager, built when the library is loaded.
// Its logger (reader handle 0) is created by the first detect, which also
// loads the serial library.
class ZkcomManager : public QuirnDeviceManager<ZkcomLib> {
public:
    static ZkcomManager* instance();

    ZkcomManager();
    ~ZkcomManager();

    // Asks the library about port number of the device-name prefix (for
    // example /dev/ttyUSB and 0): 1 when a reader answers, 0 when none does,
    // or a negative error (-5005 for a null or empty prefix, or a number below 0
    // or without successor).
    int32_t detect(const char* prefix, int32_t number);

private:
    std::mutex m_mutex;  // serialises the operations
};

extern ZkcomManager g_comManager;

#endif
