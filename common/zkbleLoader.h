// Loader of the Bluetooth device library libzkble.so (required version 0.1.0).
#ifndef ZKBLE_LOADER_H
#define ZKBLE_LOADER_H

#include "zkLibrary.h"
#include "zkble.h"

// Entry points after the version entry point, in table order.
#define ZKBLE_ENTRY_POINTS(X)      \
    X(ZKBLE_GetErrorText)          \
    X(ZKBLE_Connect)               \
    X(ZKBLE_ConnectSpp)            \
    X(ZKBLE_Disconnect)            \
    X(ZKBLE_Transmit)              \
    X(ZKBLE_Receive)               \
    X(ZKBLE_PutParameter)          \
    X(ZKBLE_GetParameter)          \
    X(ZKBLE_StartScan)             \
    X(ZKBLE_StopScan)              \
    X(ZKBLE_RegisterScanCallback)

ZK_DEVICE_FUNCTION_TABLE(ZkbleFunctions, ZKBLE_GetVersion, ZKBLE_ENTRY_POINTS);

class ZkbleLib : public ZkDeviceLibrary<ZkbleFunctions> {
public:
    ZkbleLib();
};

#endif
