/* Stand-in for the USB device library libzkusb.so. The version and error texts
   work; every device and scan operation reports ZKUSB_ERR_NOT_SUPPORTED for now. */
#include "zkusb.h"

#include "zkStandIn.h"

#define ZKUSB_BUILT_IN_VERSION "7.1.2"

const char* ZKUSB_GetDLLVersion(void) { return zkStandInVersion("ZKUSB_VERSION", ZKUSB_BUILT_IN_VERSION); }

int ZKUSB_GetErrorText(int code, char* buffer) {
    const char* text;
    switch (code) {
    case ZKUSB_OK: text = "ZKUSB: no error"; break;
    case ZKUSB_ERR_NOT_SUPPORTED: text = "ZKUSB: function not supported"; break;
    case ZKUSB_ERR_PARAMETER: text = "ZKUSB: invalid parameter"; break;
    case ZKUSB_ERR_NO_DEVICE: text = "ZKUSB: no device found"; break;
    case ZKUSB_ERR_NO_DATA: text = "ZKUSB: no data received"; break;
    default: text = "ZKUSB: unknown error"; break;
    }
    return zkStandInCopyText(buffer, ZKUSB_ERROR_TEXT_SIZE, text) == 0 ? ZKUSB_OK : ZKUSB_ERR_PARAMETER;
}

int ZKUSB_Scan(int scanMask, int flags) {
    (void)scanMask;
    (void)flags;
    return ZKUSB_ERR_NOT_SUPPORTED;
}

int ZKUSB_GetScanListSize(void) { return ZKUSB_ERR_NOT_SUPPORTED; }

int ZKUSB_GetScanListPara(int index, const char* name, char* value) {
    (void)index;
    (void)name;
    /* The caller's room is at least one byte for either parameter. */
    zkStandInCopyText(value, 1, "");
    return ZKUSB_ERR_NOT_SUPPORTED;
}

int ZKUSB_AddEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record) {
    (void)reserved;
    (void)record;
    return ZKUSB_ERR_NOT_SUPPORTED;
}

int ZKUSB_DelEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record) {
    (void)reserved;
    (void)record;
    return ZKUSB_ERR_NOT_SUPPORTED;
}
