// Loader of the USB device library libzkusb.so (required version 7.1.0).
#ifndef ZKUSB_LOADER_H
#define ZKUSB_LOADER_H

#include "zkLibrary.h"
#include "zkusb.h"

// Entry points after the version entry point, in table order.
#define ZKUSB_ENTRY_POINTS(X)  \
    X(ZKUSB_GetErrorText)      \
    X(ZKUSB_OpenDevice)        \
    X(ZKUSB_CloseDevice)       \
    X(ZKUSB_Transmit)          \
    X(ZKUSB_Receive)           \
    X(ZKUSB_GetDevicePara)     \
    X(ZKUSB_SetDevicePara)     \
    X(ZKUSB_Scan)              \
    X(ZKUSB_GetScanListSize)   \
    X(ZKUSB_GetScanListPara)   \
    X(ZKUSB_AddEventHandler)   \
    X(ZKUSB_DelEventHandler)

ZK_DEVICE_FUNCTION_TABLE(ZkusbFunctions, ZKUSB_GetDLLVersion, ZKUSB_ENTRY_POINTS);

class ZkusbLib : public ZkDeviceLibrary<ZkusbFunctions> {
public:
    ZkusbLib();
};

#endif
