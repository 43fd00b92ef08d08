/* Device operations of the USB stand-in that are not supported yet. Shared by
   the stand-in and the tests' fake library, which fakes discovery only. */
#include "zkusb.h"

#include "zkStandIn.h"

int ZKUSB_OpenDevice(unsigned int deviceId) {
    (void)deviceId;
    return ZKUSB_ERR_NOT_SUPPORTED;
}

int ZKUSB_CloseDevice(int device) {
    (void)device;
    return ZKUSB_ERR_NOT_SUPPORTED;
}

int ZKUSB_Transmit(int device, const char* interfaceName, const unsigned char* data, unsigned int length) {
    (void)device;
    (void)interfaceName;
    (void)data;
    (void)length;
    return ZKUSB_ERR_NOT_SUPPORTED;
}

int ZKUSB_Receive(int device, const char* interfaceName, unsigned char* buffer, unsigned int size) {
    (void)device;
    (void)interfaceName;
    (void)buffer;
    (void)size;
    return ZKUSB_ERR_NOT_SUPPORTED;
}

int ZKUSB_GetDevicePara(int device, const char* name, char* value, unsigned int size) {
    (void)device;
    (void)name;
    zkStandInCopyText(value, size, "");
    return ZKUSB_ERR_NOT_SUPPORTED;
}

int ZKUSB_SetDevicePara(int device, const char* name, const char* value) {
    (void)device;
    (void)name;
    (void)value;
    return ZKUSB_ERR_NOT_SUPPORTED;
}
