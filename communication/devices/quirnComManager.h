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

    // Asks the library whether the port of the device-name prefix (for
    // example /dev/ttyUSB) and number is available, handing it number + 1: 1
    // when it is, 0 when it is not (whatever the library answers other than 0),
    // or a negative error: the load error of the library, -5005 for a null or
    // empty prefix or the top number (which has no successor), or the
    // library's code when it refuses the prefix. The library keeps the prefix
    // as "PORTPREFIX".
    int32_t detect(const char* prefix, int32_t number);

private:
    std::mutex m_mutex;  // serialises the operations
};

extern ZkcomManager g_comManager;

#endif
