/* Function interface of libquirn: reader objects addressed by handles, their
 * connections, transceive, callbacks, errors, logging and device discovery.
 * Every function may be called from any thread. Results: 0 success, negative
 * values are error codes (QUIRN_GetLastErrorText gives their texts).
 *
 * Returned texts belong to the library and are never null. A text stays valid
 * until the calling thread calls the same function again, whatever other
 * threads do meanwhile (deleting the reader included); copy it when it is
 * needed for longer. */
#ifndef QUIRN_H
#define QUIRN_H

#include <stdbool.h>
#include <stdint.h>

#include "quirnCallbacks.h"
#include "quirnExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 2 builds a one-port reader object (one connection for both directions),
 * any other value a two-port one (the reader opens a second connection). */
typedef int32_t QUIRN_RequestMode;

/* A line of the reader's application log, without '\n'. */
typedef void (*QUIRN_AppLogCallback)(int32_t readerHandle, void* context, const char* line);
/* Every line of the library's log, without '\n'. */
typedef void (*QUIRN_LogCallback)(void* context, const char* line);
/* Called with each candidate connector before serial detection tries it. */
typedef void (*QUIRN_DetectSerialCallback)(int32_t readerHandle, void* context, const char* connector);
/* A discovery event: state and the record text, valid only during the call. */
typedef void (*QUIRN_DiscoveryCallback)(void* context, int32_t state, const char* record);

/* Reader objects and connections */
QUIRN_API int32_t QUIRN_Create(QUIRN_RequestMode mode, const char* connector);
QUIRN_API int32_t QUIRN_Delete(int32_t handle);
QUIRN_API int32_t QUIRN_Terminate(int32_t handle);
QUIRN_API int32_t QUIRN_ConnectByHost(int32_t handle, const char* connector);
QUIRN_API int32_t QUIRN_DisconnectByHost(int32_t handle);
QUIRN_API int32_t QUIRN_StartListener(int32_t handle, const char* parameter);
QUIRN_API int32_t QUIRN_StopListener(int32_t handle);
QUIRN_API int32_t QUIRN_DetectSerial(int32_t handle, const char* detection);
QUIRN_API const char* QUIRN_GetConnector(int32_t handle);
QUIRN_API const char* QUIRN_GetConnectionState(int32_t handle);
QUIRN_API int32_t QUIRN_GetLowLevelPortHandle(int32_t handle);
QUIRN_API int32_t QUIRN_NextReaderHandle(int32_t start);

/* Transceive and receive timeout */
QUIRN_API int32_t QUIRN_Transceive(int32_t handle, const unsigned char* request, uint32_t requestLength,
                                   unsigned char* answer, uint32_t* answerLength);
QUIRN_API int32_t QUIRN_SetReceiveTimeout(int32_t handle, int32_t milliseconds);
QUIRN_API int32_t QUIRN_GetReceiveTimeout(int32_t handle);

/* Callbacks */
QUIRN_API int32_t QUIRN_SetReaderConnectedCallbacks(int32_t handle, void* context,
                                                    QUIRN_ReaderConnectedCallback connected,
                                                    QUIRN_ReaderDisconnectedCallback disconnected);
QUIRN_API int32_t QUIRN_SetReaderRequestCallback(int32_t handle, void* context, QUIRN_ReaderRequestCallback callback);
QUIRN_API int32_t QUIRN_SetDetectSerialCallback(int32_t handle, void* context, QUIRN_DetectSerialCallback callback);

/* Errors and version. -1 to -4 name the USB, Bluetooth LE, serial and UDP discovery managers. */
QUIRN_API int32_t QUIRN_GetLastError(int32_t handle);
QUIRN_API const char* QUIRN_GetLastErrorText(int32_t handle);
QUIRN_API const char* QUIRN_GetVersion(void);

/* Logging */
QUIRN_API int32_t QUIRN_SetAppLoggingCallback(int32_t handle, void* context, QUIRN_AppLogCallback callback);
QUIRN_API int32_t QUIRN_SetAppLoggingFilename(int32_t handle, const char* path);
QUIRN_API int32_t QUIRN_SetAppLoggingUdpDestination(int32_t handle, const char* address, int32_t port);
QUIRN_API int32_t QUIRN_AppendLogMessage(int32_t handle, const char* text);
/* Effective only before the library logs for the first time. */
QUIRN_API void QUIRN_SetLoggingParameter(const char* configuration);
QUIRN_API void QUIRN_SetLoggingCallback(void* context, QUIRN_LogCallback callback);

/* Device discovery */
QUIRN_API int32_t QUIRN_UsbManagerStartDiscover(void* context, QUIRN_DiscoveryCallback callback);
QUIRN_API int32_t QUIRN_UsbManagerStopDiscover(void);
QUIRN_API const char* QUIRN_UsbManagerScanInfo(uint32_t index);
QUIRN_API int32_t QUIRN_BleManagerStartDiscover(void* context, QUIRN_DiscoveryCallback callback);
QUIRN_API int32_t QUIRN_BleManagerStopDiscover(void);
QUIRN_API int32_t QUIRN_ComManagerDetect(const char* prefix, int32_t number);
QUIRN_API int32_t QUIRN_UdpManagerSetEventCallback(void* context, QUIRN_DiscoveryCallback callback);
QUIRN_API int32_t QUIRN_UdpManagerStartDiscover(int32_t mode, const char* address);
QUIRN_API int32_t QUIRN_UdpManagerStopDiscover(void);
QUIRN_API int32_t QUIRN_UdpManagerSetup(const char* settings, bool flag);

#ifdef __cplusplus
}
#endif

#endif
