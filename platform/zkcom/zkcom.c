/* Stand-in for the serial device library libzkcom.so. The version and error
   texts work; every port operation reports ZKCOM_ERR_NOT_SUPPORTED for now.

   Test builds may leave out entry points to show how the loader reports a
   missing one: ZKCOM_STANDIN_WITHOUT_DETECT_PORT, ZKCOM_STANDIN_WITHOUT_TRANSMIT. */
#include "zkcom.h"

#include "zkStandIn.h"

#define ZKCOM_BUILT_IN_VERSION "4.1.3"

const char* ZKCOM_GetDLLVersion(void) { return zkStandInVersion("ZKCOM_VERSION", ZKCOM_BUILT_IN_VERSION); }

int ZKCOM_GetErrorText(int code, char* buffer) {
    const char* text;
    switch (code) {
    case ZKCOM_OK: text = "ZKCOM: no error"; break;
    case ZKCOM_ERR_NOT_SUPPORTED: text = "ZKCOM: function not supported"; break;
    case ZKCOM_ERR_PARAMETER: text = "ZKCOM: invalid parameter"; break;
    case ZKCOM_ERR_NO_DATA: text = "ZKCOM: no data received"; break;
    default: text = "ZKCOM: unknown error"; break;
    }
    return zkStandInCopyText(buffer, ZKCOM_ERROR_TEXT_SIZE, text) == 0 ? ZKCOM_OK : ZKCOM_ERR_PARAMETER;
}

int ZKCOM_OpenPort(const char* deviceName) {
    (void)deviceName;
    return ZKCOM_ERR_NOT_SUPPORTED;
}

int ZKCOM_ClosePort(int port) {
    (void)port;
    return ZKCOM_ERR_NOT_SUPPORTED;
}

#ifndef ZKCOM_STANDIN_WITHOUT_TRANSMIT
int ZKCOM_Transmit(int port, const unsigned char* data, unsigned int length) {
    (void)port;
    (void)data;
    (void)length;
    return ZKCOM_ERR_NOT_SUPPORTED;
}
#endif

int ZKCOM_Receive(int port, unsigned char* buffer, unsigned int size) {
    (void)port;
    (void)buffer;
    (void)size;
    return ZKCOM_ERR_NOT_SUPPORTED;
}

int ZKCOM_GetPortPara(int port, const char* name, char* value, unsigned int size) {
    (void)port;
    (void)name;
    zkStandInCopyText(value, size, "");
    return ZKCOM_ERR_NOT_SUPPORTED;
}

int ZKCOM_SetPortPara(int port, const char* name, const char* value) {
    (void)port;
    (void)name;
    (void)value;
    return ZKCOM_ERR_NOT_SUPPORTED;
}

int ZKCOM_DoPortCmd(int port, const char* command, const char* value) {
    (void)port;
    (void)command;
    (void)value;
    return ZKCOM_ERR_NOT_SUPPORTED;
}

#ifndef ZKCOM_STANDIN_WITHOUT_DETECT_PORT
int ZKCOM_DetectPort(int portNumber) {
    (void)portNumber;
    return ZKCOM_ERR_NOT_SUPPORTED;
}
#endif
