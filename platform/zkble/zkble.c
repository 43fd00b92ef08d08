/* Stand-in for the Bluetooth device library libzkble.so. The version and error
   texts work; every connection and scan operation reports
   ZKBLE_ERR_NOT_SUPPORTED for now. */
#include "zkble.h"

#include "zkStandIn.h"

#define ZKBLE_BUILT_IN_VERSION "0.2.0"

const char* ZKBLE_GetVersion(void) { return zkStandInVersion("ZKBLE_VERSION", ZKBLE_BUILT_IN_VERSION); }

const char* ZKBLE_GetErrorText(int code) {
    switch (code) {
    case ZKBLE_OK: return "ZKBLE: no error";
    case ZKBLE_ERR_NOT_SUPPORTED: return "ZKBLE: function not supported";
    case ZKBLE_ERR_PARAMETER: return "ZKBLE: invalid parameter";
    default: return "ZKBLE: unknown error";
    }
}

int ZKBLE_StartScan(void) { return ZKBLE_ERR_NOT_SUPPORTED; }

int ZKBLE_StopScan(void) { return ZKBLE_ERR_NOT_SUPPORTED; }

int ZKBLE_RegisterScanCallback(void* context, ZKBLE_ScanCallback handler) {
    (void)context;
    (void)handler;
    return ZKBLE_ERR_NOT_SUPPORTED;
}
