/* USB device library libzkusb.so: entry points, in the loader's table order.
   Device handles are 0 or more; every negative result is one of the codes below
   (or another code of this library), explained by ZKUSB_GetErrorText. */
#ifndef ZKUSB_H
#define ZKUSB_H

#include <stdint.h>

#include "zkDeviceApi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZKUSB_OK 0
#define ZKUSB_ERR_NOT_SUPPORTED (-1101) /* the entry point is not available */
#define ZKUSB_ERR_PARAMETER (-1102)     /* a null or invalid argument */
#define ZKUSB_ERR_INVALID_HANDLE (-1103) /* no open device has this handle */
#define ZKUSB_ERR_TOO_MANY (-1104)      /* every device slot is in use */
#define ZKUSB_ERR_NOT_FOUND (-1111)     /* ZKUSB_OpenDevice: no reader with this device id */
#define ZKUSB_ERR_NO_DEVICE (-1112)     /* ZKUSB_Scan: no reader found */
#define ZKUSB_ERR_NO_DATA (-1130)       /* ZKUSB_Receive: nothing arrived within the wait */
#define ZKUSB_ERR_DEVICE_GONE (-1140)   /* the reader went away; the device stays open until closed */
#define ZKUSB_ERR_TRANSFER (-1141)      /* the reader took not all bytes within the wait */
#define ZKUSB_ERR_NO_BUS (-1150)        /* ZKUSB_AddEventHandler: the bus folder cannot be watched */

/* Room that callers give ZKUSB_GetErrorText, terminating zero included. */
#define ZKUSB_ERROR_TEXT_SIZE 1024
/* Room that callers give ZKUSB_GetScanListPara for "Device-ID" and "DeviceName". */
#define ZKUSB_DEVICE_ID_SIZE 24
#define ZKUSB_DEVICE_NAME_SIZE 256

#define ZKUSB_EVENT_PLUG 1
#define ZKUSB_EVENT_UNPLUG 2

/* Called on the library's thread for a plugged (ZKUSB_EVENT_PLUG) or removed
   (ZKUSB_EVENT_UNPLUG) reader. */
typedef void (*ZKUSB_EventCallback)(void* context, int event, unsigned int deviceId,
                                    const char* deviceName);

/* Handed by address to ZKUSB_AddEventHandler and ZKUSB_DelEventHandler; the
   library copies what it keeps. A removal names the same five values. */
typedef struct ZKUSB_EventHandlerRecord {
    int32_t event;  /* ZKUSB_EVENT_PLUG or ZKUSB_EVENT_UNPLUG */
    int32_t flags;  /* callers pass 0 */
    int32_t filter; /* callers pass 4 */
    void* context;  /* handed back as the callback's first argument */
    ZKUSB_EventCallback handler;
} ZKUSB_EventHandlerRecord;

/* Version text "major.minor.patch", optionally followed by "-" and a revision.
   The text belongs to the library. */
ZK_DEVICE_API const char* ZKUSB_GetDLLVersion(void);
/* Writes the text for code into buffer (ZKUSB_ERROR_TEXT_SIZE bytes). */
ZK_DEVICE_API int ZKUSB_GetErrorText(int code, char* buffer);
/* The stand-in's bus is the folder named by the environment variable
   ZKUSB_BUS_DIR: one Unix stream socket per reader, named by its device id in
   8 upper-case hexadecimal digits (0000002A), and beside it a text file
   <id>.name holding the reader's device name.

   Device parameters: "TIMEOUT" (milliseconds ZKUSB_Receive waits for data,
   0 to 600000, 1000 when not set), any other name set is kept as given;
   "Device-ID" and "DeviceName" can be read as well.

   A scan lists the reader sockets of the folder in ascending order of device
   id (at most 256 of them). While event handlers are installed, a thread of
   the library watches the folder named when the first one was installed: a
   reader socket created in it (or moved in) is a plug event, one removed (or
   moved out) an unplug event, each handed the device id and the name in its
   name file, so write the name file before the socket appears and remove it
   after the socket is gone. Handlers are called on that thread, with no lock
   of the library held: inside one, ZKUSB_Scan, ZKUSB_AddEventHandler and
   ZKUSB_DelEventHandler may be called. The thread ends when the last handler
   is removed (and is joined then, unless that happens on the thread itself:
   then by the next installation or when the library is unloaded).

   Opens the reader with this device id; device handle or error. */
ZK_DEVICE_API int ZKUSB_OpenDevice(unsigned int deviceId);
ZK_DEVICE_API int ZKUSB_CloseDevice(int device);
/* Sends length bytes over the named interface (e.g. "ARVO-RCI2"); bytes sent. */
ZK_DEVICE_API int ZKUSB_Transmit(int device, const char* interfaceName, const unsigned char* data,
                                 unsigned int length);
/* Writes at most size received bytes of the byte stream to buffer and returns
   their number; ZKUSB_ERR_NO_DATA when nothing arrived within the device's
   "TIMEOUT"; ZKUSB_ERR_DEVICE_GONE, once that wait has passed, when the reader
   has gone. One receive and one transmit may run at once on a device. */
ZK_DEVICE_API int ZKUSB_Receive(int device, const char* interfaceName, unsigned char* buffer,
                                unsigned int size);
/* Writes the value of a device parameter as text of at most size bytes. */
ZK_DEVICE_API int ZKUSB_GetDevicePara(int device, const char* name, char* value, unsigned int size);
ZK_DEVICE_API int ZKUSB_SetDevicePara(int device, const char* name, const char* value);
/* Scans the bus (callers pass 0x0F and 0) and fills the library's scan list;
   ZKUSB_ERR_NO_DEVICE when no reader was found. */
ZK_DEVICE_API int ZKUSB_Scan(int scanMask, int flags);
/* Number of entries of the scan list. */
ZK_DEVICE_API int ZKUSB_GetScanListSize(void);
/* Writes parameter name ("Device-ID": at most ZKUSB_DEVICE_ID_SIZE bytes,
   "DeviceName": at most ZKUSB_DEVICE_NAME_SIZE bytes) of scan-list entry index. */
ZK_DEVICE_API int ZKUSB_GetScanListPara(int index, const char* name, char* value);
/* Installs a plug or unplug handler (callers pass reserved 0); 0 when installed.
   An installation identical in all five values to one in place is ignored (0).
   ZKUSB_ERR_NO_BUS when the bus folder cannot be watched. */
ZK_DEVICE_API int ZKUSB_AddEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record);
/* Removes the installation with the same five values; once it returns (from
   another thread than the library's), that handler is not running and is not
   called again. ZKUSB_ERR_PARAMETER when there is none. */
ZK_DEVICE_API int ZKUSB_DelEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record);

#ifdef __cplusplus
}
#endif

#endif
