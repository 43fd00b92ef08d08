/* Stand-in for the USB-gadget device library libzkgadget.so. The version and
   error texts work; every gadget operation reports ZKGADGET_ERR_NOT_SUPPORTED
   for now. */
#include "zkgadget.h"

#include "zkStandIn.h"

#define ZKGADGET_BUILT_IN_VERSION "0.1.1"

const char* ZKGADGET_GetVersion(void) {
    return zkStandInVersion("ZKGADGET_VERSION", ZKGADGET_BUILT_IN_VERSION);
}

const char* ZKGADGET_GetErrorText(int code) {
    switch (code) {
    case ZKGADGET_OK: return "ZKGADGET: no error";
    case ZKGADGET_ERR_NOT_SUPPORTED: return "ZKGADGET: function not supported";
    case ZKGADGET_ERR_PARAMETER: return "ZKGADGET: invalid parameter";
    default: return "ZKGADGET: unknown error";
    }
}

int ZKGADGET_StartGadget(const ZKGADGET_START_PARAM* param) {
    (void)param;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}

int ZKGADGET_StopGadget(int connection) {
    (void)connection;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}

int ZKGADGET_GetStatus(int connection) {
    (void)connection;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}

int ZKGADGET_Accept(int connection, int timeoutMs) {
    (void)connection;
    (void)timeoutMs;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}

int ZKGADGET_Disconnect(int connection) {
    (void)connection;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}

int ZKGADGET_Transmit(int connection, const unsigned char* data, unsigned int length) {
    (void)connection;
    (void)data;
    (void)length;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}

int ZKGADGET_Receive(int connection, unsigned char* buffer, unsigned int size) {
    (void)connection;
    (void)buffer;
    (void)size;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}
