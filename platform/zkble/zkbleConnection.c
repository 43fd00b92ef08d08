/* Connection operations of the Bluetooth stand-in: none is supported yet.
   Shared by the stand-in and the tests' fake library, which fakes scans only. */
#include "zkble.h"

#include "zkStandIn.h"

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
