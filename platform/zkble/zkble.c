/* Stand-in for the Bluetooth device library libzkble.so. Connections go to
   local sockets in the folder ZKBLE_DIR (zkbleConnection.c); while a scan
   runs, advertisements come from a datagram socket in the same folder
   (zkbleScan.c). The version text can be overridden with ZKBLE_VERSION. */
#include "zkble.h"

#include "zkStandIn.h"
#include "zkbleConnection.h"
#include "zkbleScan.h"

#define ZKBLE_BUILT_IN_VERSION "0.2.0"

const char* ZKBLE_GetVersion(void) { return zkStandInVersion("ZKBLE_VERSION", ZKBLE_BUILT_IN_VERSION); }

/* Returns string literals, so the caller must not free or change them; a code without a case gets
   the last text, never NULL. */
const char* ZKBLE_GetErrorText(int code) {
    switch (code) {
    case ZKBLE_OK: return "ZKBLE: no error";
    case ZKBLE_ERR_NOT_SUPPORTED: return "ZKBLE: function not supported";
    case ZKBLE_ERR_PARAMETER: return "ZKBLE: invalid parameter";
    case ZKBLE_ERR_NO_DEVICE: return "ZKBLE: no device at this address";
    case ZKBLE_ERR_DISCONNECTED: return "ZKBLE: device disconnected";
    case ZKBLE_ERR_NO_CONNECTION: return "ZKBLE: no such connection";
    case ZKBLE_ERR_FRAME_TOO_LONG: return "ZKBLE: frame too long for the buffer";
    case ZKBLE_ERR_NO_RESOURCES: return "ZKBLE: no resources for another connection";
    case ZKBLE_ERR_TIMEOUT: return "ZKBLE: transmit timeout";
    case ZKBLE_ERR_IO: return "ZKBLE: link error";
    case ZKBLE_ERR_NO_ADAPTER: return "ZKBLE: no adapter to scan with";
    default: return "ZKBLE: unknown error";
    }
}

/* The handle is the lowest free table index, so 0 is valid and a number is reused after a
   disconnect. */
int ZKBLE_Connect(const char* macAddress) { return zkbleConnOpen(macAddress, ZKBLE_KIND_LE, 0); }

/* A secure value other than 0 or 1 is refused; the flag is only stored and does not change how the
   socket is opened. */
int ZKBLE_ConnectSpp(const char* macAddress, int secure) { return zkbleConnOpen(macAddress, ZKBLE_KIND_SPP, secure); }

int ZKBLE_Disconnect(int connection) { return zkbleConnClose(connection); }

/* Success returns the full length. The wait is at least 1000 ms: a timeout of 300 waits 1000, one
   of 5000 waits 5000. */
int ZKBLE_Transmit(int connection, const unsigned char* data, unsigned int length) {
    return zkbleConnTransmit(connection, data, length);
}

/* Returns the frame's length, or 0 if none completes in time. */
int ZKBLE_Receive(int connection, unsigned char* buffer, unsigned int size) {
    return zkbleConnReceive(connection, buffer, size);
}

int ZKBLE_PutParameter(int connection, const char* name, const char* value) {
    return zkbleConnPutParameter(connection, name, value);
}

#ifndef ZKBLE_STANDIN_WITHOUT_GET_PARAMETER
/* size must include the ending zero: "300" needs 4 bytes, and with 3 the call fails, leaving value
   empty. */
int ZKBLE_GetParameter(int connection, const char* name, char* value, unsigned int size) {
    return zkbleConnGetParameter(connection, name, value, size);
}
#endif

int ZKBLE_StartScan(void) { return zkbleScanStart(); }

int ZKBLE_StopScan(void) { return zkbleScanStop(); }

/* A NULL handler is accepted only with a NULL context. The old handler may still be running on
   return, so its context must stay valid until then. */
int ZKBLE_RegisterScanCallback(void* context, ZKBLE_ScanCallback handler) {
    return zkbleScanRegister(context, handler);
}
