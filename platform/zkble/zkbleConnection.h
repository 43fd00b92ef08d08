/* Connections of the Bluetooth stand-in, behind the ZKBLE_* connection entry
   points. The stand-in library forwards to them; the tests' fake library does
   too, for whatever it does not fake. Arguments and results as the entry
   points of the same name in zkble.h. */
#ifndef ZKBLE_CONNECTION_H
#define ZKBLE_CONNECTION_H

#ifdef __cplusplus
extern "C" {
#endif

/* kind of a connection */
#define ZKBLE_KIND_LE 0
#define ZKBLE_KIND_SPP 1

int zkbleConnOpen(const char* macAddress, int kind, int secure);
int zkbleConnClose(int connection);
int zkbleConnTransmit(int connection, const unsigned char* data, unsigned int length);
int zkbleConnReceive(int connection, unsigned char* buffer, unsigned int size);
int zkbleConnPutParameter(int connection, const char* name, const char* value);
int zkbleConnGetParameter(int connection, const char* name, char* value, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
