// Loader of the UDP discovery library libzkudp.so (required version 1.0.0).
#ifndef ZKUDP_LOADER_H
#define ZKUDP_LOADER_H

#include "zkLibrary.h"
#include "zkudp.h"

// Entry points after the version entry point, in table order.
#define ZKUDP_ENTRY_POINTS(X) \
    X(ZKUDP_GetErrorText)     \
    X(ZKUDP_Discover)         \
    X(ZKUDP_Setup)

ZK_DEVICE_FUNCTION_TABLE(ZkudpFunctions, ZKUDP_GetDLLVersion, ZKUDP_ENTRY_POINTS);

class ZkudpManagerLib : public ZkDeviceLibrary<ZkudpFunctions> {
public:
    ZkudpManagerLib();
};

#endif
