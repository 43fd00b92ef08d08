/* UDP discovery library libzkudp.so (network readers: discovery and network
   setup): entry points, in the loader's table order. Every negative result is
   one of the codes below (or another code of this library), explained by
   ZKUDP_GetErrorText. */
#ifndef ZKUDP_H
#define ZKUDP_H

#include <stdint.h>

#include "zkDeviceApi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZKUDP_OK 0
#define ZKUDP_ERR_NOT_SUPPORTED (-1301) /* the entry point is not available */
#define ZKUDP_ERR_PARAMETER (-1302)     /* a null or invalid argument */
#define ZKUDP_ERR_RUNNING (-1303)       /* a discovery already runs */
#define ZKUDP_ERR_NOT_RUNNING (-1304)   /* no discovery runs */
#define ZKUDP_ERR_NO_READER (-1305)     /* no reader of that device id has answered */
#define ZKUDP_ERR_SOCKET (-1306)        /* a socket or thread could not be set up, or sending failed */
#define ZKUDP_ERR_NO_ANSWER (-1307)     /* the reader did not confirm a setup in time */

/* Milliseconds that ZKUDP_Setup waits for the reader's confirmation. */
#define ZKUDP_SETUP_ANSWER_MS 1000

/* Room that callers give ZKUDP_GetErrorText, terminating zero included. */
#define ZKUDP_ERROR_TEXT_SIZE 1024

/* Commands of ZKUDP_Discover. */
#define ZKUDP_CMD_START_DISCOVER 2
#define ZKUDP_CMD_STOP_DISCOVER 3

/* Event states handed to the discovery callback. */
#define ZKUDP_STATE_FOUND 1
#define ZKUDP_STATE_GONE 2
#define ZKUDP_STATE_CHANGED 3

/* Port types handed to the discovery callback. */
#define ZKUDP_PORT_ETHERNET 1
#define ZKUDP_PORT_WIFI 2

/* Present flags of a settings block. */
#define ZKUDP_HAS_DEVICE_ID 0x01u
#define ZKUDP_HAS_MAC_ADDRESS 0x02u
#define ZKUDP_HAS_IP_ADDRESS 0x04u
#define ZKUDP_HAS_NET_MASK 0x08u
#define ZKUDP_HAS_GATEWAY 0x10u
#define ZKUDP_HAS_PORT 0x20u
#define ZKUDP_HAS_HOSTNAME 0x40u
#define ZKUDP_HAS_DOMAIN 0x80u

/* Option bits of a settings block. */
#define ZKUDP_OPT_FLAG 0x01u
#define ZKUDP_OPT_SET 0x02u
#define ZKUDP_OPT_HOSTNAME 0x20u
#define ZKUDP_OPT_DHCP 0x80u

/* Network settings of one reader port (1292 bytes). Texts are zero-terminated
   within their fields. */
typedef struct ZKUDP_SETTINGS_BLOCK {
    uint8_t valid; /* 1 when the block is filled */
    uint8_t reserved1;
    char macAddress[18];
    uint32_t presentFlags; /* ZKUDP_HAS_... */
    uint8_t options;       /* ZKUDP_OPT_... */
    char ipAddress[16];
    char netMask[16];
    char gateway[16];
    char discoveryAddress[16]; /* set by network setup, ethernet block only */
    char hostname[256];
    char domain[256];
    uint8_t reserved2[3];
    uint32_t port;
    uint8_t reserved3[684];
} ZKUDP_SETTINGS_BLOCK;

/* One network reader (2600 bytes): reported by discovery, sent by ZKUDP_Setup. */
typedef struct _ZKUDP_READER_ITEM {
    uint8_t ethernetPresent;
    uint8_t wifiPresent;
    uint8_t reserved1[2];
    uint32_t readerType;
    uint32_t deviceId;
    ZKUDP_SETTINGS_BLOCK ethernet;
    ZKUDP_SETTINGS_BLOCK wifi;
    uint8_t reserved2[4];
} ZKUDP_READER_ITEM;

/* Called on the library's thread with the context of the start record. */
typedef void (*ZKUDP_EventCallback)(void* context, unsigned int status, unsigned int portType,
                                    struct _ZKUDP_READER_ITEM* item);

/* Start record of ZKUDP_CMD_START_DISCOVER. */
typedef struct _ZKUDP_DISCOVER_PARAM {
    uint32_t version; /* callers pass 1 */
    uint32_t reserved[4];
    void* context;
    uint32_t requestInterval; /* milliseconds between discovery requests; callers pass 500 */
    uint32_t readerTimeout;   /* milliseconds of silence before a reader is gone; callers pass 2000 */
    ZKUDP_EventCallback callback;
} ZKUDP_DISCOVER_PARAM;

/* Version text "major.minor.patch", optionally followed by "-" and a revision.
   The text belongs to the library. */
ZK_DEVICE_API const char* ZKUDP_GetDLLVersion(void);
/* Writes the text for code into buffer (ZKUDP_ERROR_TEXT_SIZE bytes). */
ZK_DEVICE_API int ZKUDP_GetErrorText(int code, char* buffer);
/* Starts (with the start record) or stops (record null) discovery on address
   (an IPv4 address, never a broadcast) in mode 1 or 2; callers pass reserved
   0. Negative on failure. */
ZK_DEVICE_API int ZKUDP_Discover(int command, int mode, unsigned int reserved, const char* address,
                                 const ZKUDP_DISCOVER_PARAM* param);
/* Sends the settings of item to its reader, found by device id among the
   readers of the running discovery (callers pass command 1), at the address
   it was last reported at, and waits up to ZKUDP_SETUP_ANSWER_MS for the
   reader to confirm them: 0 only then, ZKUDP_ERR_NO_ANSWER without it.
   Negative on failure. */
ZK_DEVICE_API int ZKUDP_Setup(int command, const ZKUDP_READER_ITEM* item);

#ifdef __cplusplus
}
#endif

#endif
