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

int ZKBLE_Connect(const char* macAddress) {
    (void)macAddress;
    return ZKBLE_ERR_NOT_SUPPORTED;
}

int ZKBLE_ConnectSpp(const char* macAddress, int secure) {
    (void)macAddress;
    (void)secure;
    return ZKBLE_ERR_NOT_SUPPORTED;
}

int ZKBLE_Disconnect(int connection) {
    (void)connection;
    return ZKBLE_ERR_NOT_SUPPORTED;
}

int ZKBLE_Transmit(int connection, const unsigned char* data, unsigned int length) {
    (void)connection;
    (void)data;
    (void)length;
    return ZKBLE_ERR_NOT_SUPPORTED;
}

int ZKBLE_Receive(int connection, unsigned char* buffer, unsigned int size) {
    (void)connection;
    (void)buffer;
    (void)size;
    return ZKBLE_ERR_NOT_SUPPORTED;
}

int ZKBLE_PutParameter(int connection, const char* name, const char* value) {
    (void)connection;
    (void)name;
    (void)value;
    return ZKBLE_ERR_NOT_SUPPORTED;
}

int ZKBLE_GetParameter(int connection, const char* name, char* value, unsigned int size) {
    (void)connection;
    (void)name;
    zkStandInCopyText(value, size, "");
    return ZKBLE_ERR_NOT_SUPPORTED;
}

int ZKBLE_StartScan(void) { return ZKBLE_ERR_NOT_SUPPORTED; }

int ZKBLE_StopScan(void) { return ZKBLE_ERR_NOT_SUPPORTED; }

int ZKBLE_RegisterScanCallback(void* context, ZKBLE_ScanCallback handler) {
    (void)context;
    (void)handler;
    return ZKBLE_ERR_NOT_SUPPORTED;
}
