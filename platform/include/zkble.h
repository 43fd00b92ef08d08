/* Bluetooth device library libzkble.so (Bluetooth LE and the serial port
   profile): entry points, in the loader's table order. Connection handles are
   0 or more; every negative result is one of the codes below (or another code
   of this library), explained by ZKBLE_GetErrorText. */
#ifndef ZKBLE_H
#define ZKBLE_H

#include <stdint.h>

#include "zkDeviceApi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZKBLE_OK 0
#define ZKBLE_ERR_NOT_SUPPORTED (-1201)   /* the entry point is not available */
#define ZKBLE_ERR_PARAMETER (-1202)       /* a null or invalid argument */
#define ZKBLE_ERR_NO_DEVICE (-1203)       /* no device answers at this address */
#define ZKBLE_ERR_DISCONNECTED (-1204)    /* the device has gone */
#define ZKBLE_ERR_NO_CONNECTION (-1205)   /* no open connection has this handle */
#define ZKBLE_ERR_FRAME_TOO_LONG (-1206)  /* a frame did not fit the buffer; it was dropped */
#define ZKBLE_ERR_NO_RESOURCES (-1207)    /* no room for another connection */
#define ZKBLE_ERR_TIMEOUT (-1208)         /* the device took nothing within the timeout */
#define ZKBLE_ERR_IO (-1209)              /* the link failed otherwise */
#define ZKBLE_ERR_NO_ADAPTER (-1210)      /* no adapter to scan with */

/* The stand-in's scan reads advertisements from a datagram socket of this
   name in the folder ZKBLE_DIR (format in platform/zkble/zkbleScan.c). */
#define ZKBLE_SCAN_SOCKET ".advertisements"

/* One advertisement of a reader, handed to the scan callback. */
typedef struct ZKBLE_AdvertisementRecord {
    char macAddress[36]; /* MAC address text, zero-terminated */
    uint32_t deviceId;
    uint32_t readerType;
} ZKBLE_AdvertisementRecord;

/* Called on the library's thread for every advertisement while a scan runs. */
typedef void (*ZKBLE_ScanCallback)(void* context, int state, const ZKBLE_AdvertisementRecord* record);

/* Version text "major.minor.patch", optionally followed by "-" and a revision.
   The text belongs to the library. */
ZK_DEVICE_API const char* ZKBLE_GetVersion(void);
/* Text for code; never null, owned by the library. */
ZK_DEVICE_API const char* ZKBLE_GetErrorText(int code);
/* Connects over Bluetooth LE; connection handle or error. */
ZK_DEVICE_API int ZKBLE_Connect(const char* macAddress);
/* Connects over the serial port profile; secure is 0 or 1. */
ZK_DEVICE_API int ZKBLE_ConnectSpp(const char* macAddress, int secure);
ZK_DEVICE_API int ZKBLE_Disconnect(int connection);
/* Sends one whole frame; bytes sent. */
ZK_DEVICE_API int ZKBLE_Transmit(int connection, const unsigned char* data, unsigned int length);
/* Places one whole reader protocol frame at the start of buffer and returns its
   length; 0 when none has come within the connection's "timeout" (ms); with a
   "timeout" of 0 it waits for nothing and reads what the link holds. A
   transmit and a receive may run at the same time on one connection. */
ZK_DEVICE_API int ZKBLE_Receive(int connection, unsigned char* buffer, unsigned int size);
/* Sets a connection parameter: "timeout" (ms a receive waits for a frame,
   0 to 60000), "frametimeout" (ms, 1 or more, that the head of a frame whose
   bytes stopped arriving waits for its tail, whatever "timeout" is; it
   reaches a receive that is waiting already), "secure" (the serial port
   profile's secure flag, 0 or 1) or
   "resync" (1: the bytes of an incomplete frame that the connection holds are
   left over, and the receives give them up as soon as a whole frame follows
   them; allowed while a receive runs, and not readable afterwards). */
ZK_DEVICE_API int ZKBLE_PutParameter(int connection, const char* name, const char* value);
/* Writes the value of a connection parameter as text of at most size bytes,
   terminating zero included: "timeout", "secure", and the read-only "kind"
   ("le" or "spp") and "macaddress" (as connected to). */
ZK_DEVICE_API int ZKBLE_GetParameter(int connection, const char* name, char* value, unsigned int size);
/* Negative on failure; zero or more when the scan runs (also when it ran
   already). Advertisements go to the registered handler on the library's
   thread. */
ZK_DEVICE_API int ZKBLE_StartScan(void);
/* Ends the scan; from another thread than the handler's it returns once the
   handler is no longer called. Stopping a scan that does not run is no error. */
ZK_DEVICE_API int ZKBLE_StopScan(void);
/* Sets the advertisement handler and its context; two nulls remove it. */
ZK_DEVICE_API int ZKBLE_RegisterScanCallback(void* context, ZKBLE_ScanCallback handler);

#ifdef __cplusplus
}
#endif

#endif
