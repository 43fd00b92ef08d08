// Loader of the USB-gadget device library libzkgadget.so (required version
// 0.1.0), and the one process-wide loader object g_zkgadgetLib.
#ifndef ZKGADGET_LOADER_H
#define ZKGADGET_LOADER_H

#include "zkLibrary.h"
#include "zkgadget.h"

// Entry points after the version entry point, in table order.
#define ZKGADGET_ENTRY_POINTS(X) \
    X(ZKGADGET_GetErrorText)     \
    X(ZKGADGET_StartGadget)      \
    X(ZKGADGET_StopGadget)       \
    X(ZKGADGET_GetStatus)        \
    X(ZKGADGET_Accept)           \
    X(ZKGADGET_Disconnect)       \
    X(ZKGADGET_Transmit)         \
    X(ZKGADGET_Receive)

ZK_DEVICE_FUNCTION_TABLE(ZkgadgetFunctions, ZKGADGET_GetVersion, ZKGADGET_ENTRY_POINTS);

// The failing step always points to a constant text: empty, an entry-point
// name, or kLibraryLoadMarker when the file did not open.
class ZkgadgetLib : public ZkDeviceLibrary<ZkgadgetFunctions, const char*> {
public:
    static constexpr const char* kLibraryLoadMarker = "ZKGADGET-LIBRARY-LOAD";

    ZkgadgetLib();
};

// Shared by the USB-gadget plug-in and listener; built when the library that
// holds it is loaded, unloaded when it is destroyed at process exit. No lock:
// only the gadget listener's constructor loads it.
extern ZkgadgetLib g_zkgadgetLib;

#endif
