/* The device operations of the USB stand-in under its entry points, for the
   tests' fake library, which puts its own entry point in front of some of them. */
#ifndef ZKUSB_CONNECTION_H
#define ZKUSB_CONNECTION_H

int zkusbDeviceOpen(unsigned int deviceId);
int zkusbDeviceClose(int device);
int zkusbDeviceTransmit(int device, const char* interfaceName, const unsigned char* data, unsigned int length);
int zkusbDeviceReceive(int device, const char* interfaceName, unsigned char* buffer, unsigned int size);
int zkusbDeviceGetPara(int device, const char* name, char* value, unsigned int size);
int zkusbDeviceSetPara(int device, const char* name, const char* value);

#endif
