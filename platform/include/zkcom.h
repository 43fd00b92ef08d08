/* Serial device library libzkcom.so: entry points, in the loader's table order.
   Port handles are 0 or more; every negative result is one of the codes below
   (or another code of this library), explained by ZKCOM_GetErrorText. */
#ifndef ZKCOM_H
#define ZKCOM_H

#include "zkDeviceApi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZKCOM_OK 0
#define ZKCOM_ERR_NOT_SUPPORTED (-1001) /* the entry point is not available */
#define ZKCOM_ERR_PARAMETER (-1002)     /* a null or invalid argument */
#define ZKCOM_ERR_NO_PORT (-1003)       /* no open port has this handle */
#define ZKCOM_ERR_OPEN (-1010)          /* the device cannot be opened */
#define ZKCOM_ERR_NOT_SERIAL (-1011)    /* the device is no terminal */
#define ZKCOM_ERR_LINE (-1012)          /* the line refused the settings */
#define ZKCOM_ERR_RESOURCES (-1013)     /* out of memory or descriptors */
#define ZKCOM_ERR_TRANSMIT (-1020)      /* writing to the line failed */
#define ZKCOM_ERR_TX_TIMEOUT (-1021)    /* the line took nothing for too long */
#define ZKCOM_ERR_NO_DATA (-1030)       /* ZKCOM_Receive: nothing arrived within the wait */
#define ZKCOM_ERR_RECEIVE (-1031)       /* reading from the line failed */
#define ZKCOM_ERR_FRAME_SIZE (-1032)    /* a frame longer than the caller's room (dropped) */
#define ZKCOM_ERR_PEER_GONE (-1040)     /* the line hung up: nobody on the other side */
#define ZKCOM_ERR_CLOSED (-1041)        /* the port was closed during the call */

/* Room that callers give ZKCOM_GetErrorText, terminating zero included. */
#define ZKCOM_ERROR_TEXT_SIZE 1024

/* Version text "major.minor.patch", optionally followed by "-" and a revision.
   The text belongs to the library. */
ZK_DEVICE_API const char* ZKCOM_GetDLLVersion(void);
/* Writes the text for code into buffer (ZKCOM_ERROR_TEXT_SIZE bytes). */
ZK_DEVICE_API int ZKCOM_GetErrorText(int code, char* buffer);
/* Opens the port of the whole device name, e.g. /dev/ttyUSB0; port handle or error. */
ZK_DEVICE_API int ZKCOM_OpenPort(const char* deviceName);
ZK_DEVICE_API int ZKCOM_ClosePort(int port);
/* Sends length bytes; 0 or more on success. */
ZK_DEVICE_API int ZKCOM_Transmit(int port, const unsigned char* data, unsigned int length);
/* Places one whole reader protocol frame of at most size bytes at the start of
   buffer and returns its length; ZKCOM_ERR_NO_DATA when nothing arrived within
   the port's "TIMEOUT" (milliseconds). With a "TIMEOUT" of 0 it waits for
   nothing: it reads what the line holds and keeps an incomplete frame. */
ZK_DEVICE_API int ZKCOM_Receive(int port, unsigned char* buffer, unsigned int size);
/* Writes the value of a port parameter (as last set) as text of at most size bytes. */
ZK_DEVICE_API int ZKCOM_GetPortPara(int port, const char* name, char* value, unsigned int size);
/* Sets a port parameter ("baud", "frame", "opmode", "TIMEOUT", ...); port 0 with
   "PORTPREFIX" sets the device-name prefix used by ZKCOM_DetectPort.
   "FRAMETIMEOUT" (milliseconds, 1 or more): how long the head of a frame whose
   bytes stopped arriving waits for its tail, whatever "TIMEOUT" is; it
   reaches a receive that is waiting already. */
ZK_DEVICE_API int ZKCOM_SetPortPara(int port, const char* name, const char* value);
/* Runs a port command ("SETRTS", "SETDTR" with "ON" or "OFF"); the value
   given is then readable as the parameter of the command's name. "RESYNC"
   with "ON": the bytes of an incomplete frame that the port holds are left
   over, and the receives give them up as soon as a whole frame follows them;
   allowed while a receive runs, and not readable afterwards. */
ZK_DEVICE_API int ZKCOM_DoPortCmd(int port, const char* command, const char* value);
/* 0 when the port with this number (under the current PORTPREFIX) is available;
   numbers count from 1. Any other result means it is not: in this library
   ZKCOM_ERR_OPEN (the device does not open), ZKCOM_ERR_NOT_SERIAL (it is no
   terminal) or ZKCOM_ERR_PARAMETER (no prefix set). */
ZK_DEVICE_API int ZKCOM_DetectPort(int portNumber);

#ifdef __cplusplus
}
#endif

#endif
