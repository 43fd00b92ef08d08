/* Stand-in for the USB device library libzkusb.so: version and error texts,
   scan and plug events (not supported yet). The devices themselves are in
   zkusbConnection.c. Built with ZKUSB_STANDIN_WITHOUT_DEL_EVENT_HANDLER it
   lacks that entry point, for the loader's missing-entry-point report. */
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
    case ZKUSB_ERR_INVALID_HANDLE: text = "ZKUSB: invalid device handle"; break;
    case ZKUSB_ERR_TOO_MANY: text = "ZKUSB: too many open devices"; break;
    case ZKUSB_ERR_NOT_FOUND: text = "ZKUSB: device not found"; break;
    case ZKUSB_ERR_NO_DEVICE: text = "ZKUSB: no device found"; break;
    case ZKUSB_ERR_NO_DATA: text = "ZKUSB: no data received"; break;
    case ZKUSB_ERR_DEVICE_GONE: text = "ZKUSB: device removed"; break;
    case ZKUSB_ERR_TRANSFER: text = "ZKUSB: transfer incomplete"; break;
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

#ifndef ZKUSB_STANDIN_WITHOUT_DEL_EVENT_HANDLER
int ZKUSB_DelEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record) {
    (void)reserved;
    (void)record;
    return ZKUSB_ERR_NOT_SUPPORTED;
}
#endif
