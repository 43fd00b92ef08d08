// Loader of the serial device library libzkcom.so (required version 4.0.0).
#ifndef ZKCOM_LOADER_H
#define ZKCOM_LOADER_H

#include "zkLibrary.h"
#include "zkcom.h"

// Entry points after the version entry point, in table order.
#define ZKCOM_ENTRY_POINTS(X) \
    X(ZKCOM_GetErrorText)     \
    X(ZKCOM_OpenPort)         \
    X(ZKCOM_ClosePort)        \
    X(ZKCOM_Transmit)         \
    X(ZKCOM_Receive)          \
    X(ZKCOM_GetPortPara)      \
    X(ZKCOM_SetPortPara)      \
    X(ZKCOM_DoPortCmd)        \
    X(ZKCOM_DetectPort)

ZK_DEVICE_FUNCTION_TABLE(ZkcomFunctions, ZKCOM_GetDLLVersion, ZKCOM_ENTRY_POINTS);

class ZkcomLib : public ZkDeviceLibrary<ZkcomFunctions> {
public:
    ZkcomLib();
};

#endif
