/* USB-gadget device library libzkgadget.so (the reader's USB device role):
   entry points, in the loader's table order. Connection handles are 0 or more;
   every negative result is one of the codes below (or another code of this
   library), explained by ZKGADGET_GetErrorText. */
#ifndef ZKGADGET_H
#define ZKGADGET_H

#include <stdint.h>

#include "zkDeviceApi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZKGADGET_OK 0
#define ZKGADGET_ERR_NOT_SUPPORTED (-1401) /* the entry point is not available */
#define ZKGADGET_ERR_PARAMETER (-1402)     /* a null or invalid argument, or an unknown handle */
#define ZKGADGET_ERR_HOST_GONE (-1403)     /* the host closed the link */
#define ZKGADGET_ERR_NO_HOST (-1404)       /* no host has connected */
#define ZKGADGET_ERR_FRAME_SIZE (-1405)    /* a frame larger than the caller's buffer (dropped) */
#define ZKGADGET_ERR_NO_CONTROLLER (-1406) /* no folder of USB device controllers */
#define ZKGADGET_ERR_BUSY (-1407)          /* a gadget already runs on the controller */
#define ZKGADGET_ERR_SYSTEM (-1408)        /* a system call failed */

/* Start record of ZKGADGET_StartGadget. Every text is zero-terminated and never
   null; the library copies what it keeps. */
typedef struct ZKGADGET_START_PARAM {
    uint16_t version; /* callers pass 0x0110 */
    const char* usbController;
    const char* deviceId;
    const char* identification;
    const char* family;
    const char* manufacturer;
    const char* readerType;
    const char* interfaceName;
    uint32_t reserved; /* callers pass 0 */
    const char* productId;
    const char* pcsc;
    const char* readerTypeId;
    uint32_t timeout; /* milliseconds; callers pass 300 */
} ZKGADGET_START_PARAM;

/* Version text "major.minor.patch", optionally followed by "-" and a revision.
   The text belongs to the library. */
ZK_DEVICE_API const char* ZKGADGET_GetVersion(void);
/* Text for code; never null, owned by the library. */
ZK_DEVICE_API const char* ZKGADGET_GetErrorText(int code);
/* Starts the gadget function on the controller param->usbController;
   connection handle or error. */
ZK_DEVICE_API int ZKGADGET_StartGadget(const ZKGADGET_START_PARAM* param);
/* Stops the gadget of this handle; -1 (none was started) and unknown handles
   are harmless and answer ZKGADGET_ERR_PARAMETER. */
ZK_DEVICE_API int ZKGADGET_StopGadget(int connection);
/* State of the host link: 0 or more, or an error. */
ZK_DEVICE_API int ZKGADGET_GetStatus(int connection);
/* Waits up to timeoutMs milliseconds for the host; 0 or more when it is there. */
ZK_DEVICE_API int ZKGADGET_Accept(int connection, int timeoutMs);
/* Drops the host link and keeps the gadget running. */
ZK_DEVICE_API int ZKGADGET_Disconnect(int connection);
/* Sends one whole frame; 0 or more on success. */
ZK_DEVICE_API int ZKGADGET_Transmit(int connection, const unsigned char* data, unsigned int length);
/* Places one whole reader protocol frame at the start of buffer and returns its
   length; 0 when nothing arrived within the start record's timeout. */
ZK_DEVICE_API int ZKGADGET_Receive(int connection, unsigned char* buffer, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
