/* Function interface of libquirn: reader objects addressed by handles, their
 * connections, transceive, callbacks, errors, logging and device discovery.
 * Every function may be called from any thread. Results: 0 success, negative
 * values are error codes. A handle that is not in the table gives -5002 from
 * every function with an integer result and an empty text from every
 * function with a text result.
 *
 * Error texts belong to a handle, not to a code: QUIRN_GetLastErrorText(handle)
 * gives the text of the last error of that reader (or, for -1 to -4, of a
 * discovery manager), so ask for it right after the call that failed. There
 * is no look-up from a code alone; where no handle exists (the handle was
 * never created or is deleted: -5002, an empty text) a caller has only the
 * code, whose meaning the list below gives. Codes outside it come from a
 * transport (the TCP plug-in, a device or customer transport library).
 *   -5001 cannot create          -5002 invalid reader handle
 *   -5003 connection parameter   -5004 connect failed
 *   -5005 detection parameter    -5006 detection failed
 *   -5007 disconnect failed      -5008 listener already running
 *   -5009 listener parameter     -5010 null pointer argument
 *   -5011 terminated             -5012 disconnected by the peer
 *   -5015 receive timeout        -5016 invalid frame
 *   -5017 payload too large      -5018 not connected
 *   -5020 invalid plug-in type   -5021 cannot load plug-in
 *   -5022 plug-in version        -5023 UDP parameter
 *   -5024 not implemented        -5030 invalid listener type
 *   -5032 already started        -5033 not started
 *   -5040 terminating            -5041 line out of step
 *
 * Returned texts belong to the library and are never null. A text stays valid
 * until the calling thread calls the same function again, whatever other
 * threads do meanwhile (deleting the reader included); copy it when it is
 * needed for longer. QUIRN_UsbManagerScanInfo is the exception: see there. */
#ifndef QUIRN_H
#define QUIRN_H

#include <stdbool.h>
#include <stdint.h>

#include "quirnCallbacks.h"
#include "quirnExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The channel model of a reader object, fixed when it is created.
 * 2: one port. One connection carries both the host's commands and the
 *    reader's own requests, in frames with a direction byte.
 * Any other value (1 by convention, but also 0): two ports. The host's
 *    commands go over the application channel; the reader sends its own
 *    requests over a second connection, the reader channel, which it opens
 *    towards the host's listener (QUIRN_StartListener).
 * Mind that the default differs from the C++ interface: there
 * KELM::ReaderModule takes every request mode other than UniDirectional (1)
 * as one channel, here every value other than 2 means two ports. */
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

/* Creates a reader object and returns its handle (1 to 0x0FFFFFFF, never
 * reused in the process); -5001 only when memory is exhausted.
 * mode: the channel model, see QUIRN_RequestMode.
 * connector: null, or a connector text that selects the transport and its
 * settings by its type keyword, for example
 * "TCP:IpAddress=192.168.10.10:Port=10001:ConnectTimeout=-1". It is only
 * stored here, nothing is opened; a later QUIRN_ConnectByHost(handle, NULL)
 * connects with it. */
QUIRN_API int32_t QUIRN_Create(QUIRN_RequestMode mode, const char* connector);
/* Terminates, stops the listener, disconnects and frees the reader object.
 * No other call on the same handle may still be running. */
QUIRN_API int32_t QUIRN_Delete(int32_t handle);
/* Ends every blocking wait in the reader object with -5011 and stops its
 * channel threads: the one call meant for another thread while a call on the
 * same handle blocks. */
QUIRN_API int32_t QUIRN_Terminate(int32_t handle);
/* Connects with the connector text (see QUIRN_Create), or with the stored one
 * when connector is null. A successful connect sets the receive timeout back
 * to 5000 ms. */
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

/* Sends one request and waits for the reader's answer.
 * request/requestLength: the request payload only, command byte first
 * followed by its data; the library wraps it in the frame (length, bus
 * address, CRC) and unwraps the answer. At most 32760 bytes, which fit every
 * channel model; a larger one gives -5017 and sends nothing. Length 0 sends
 * nothing and waits for the reader's next answer.
 * answer: the caller's buffer for the answer payload: command byte, status
 * byte, data.
 * answerLength: on entry the room of answer in bytes, on success the length
 * of the answer. An answer longer than the room gives -5017 and is lost, so
 * pass 32760 bytes of room. Unchanged on every failure.
 * Result: 0, or a negative error (-5018 not connected, -5015 receive
 * timeout, -5011 terminated, -5010 answer or answerLength null, -5016 when
 * an answer frame was given up while it waited (a wrong CRC; for a receive
 * without a request also a frame cut short), so that the frame that came
 * may stand in for another, or a transport's code); never a reader
 * status: that is the answer's second byte. Blocks until the answer, the
 * receive timeout or a failure. */
QUIRN_API int32_t QUIRN_Transceive(int32_t handle, const unsigned char* request, uint32_t requestLength,
                                   unsigned char* answer, uint32_t* answerLength);
/* Checks that the line is in step: drops what is already on the line, sends
 * the probe [52 00] and waits for its answer. 0 only when the probe's answer
 * is the first frame that comes and nothing was left on the line before it;
 * -5041 when an answer came that no command took (a repeated answer, which
 * may have been taken for another command's), or when an earlier exchange
 * did not end with its own answer; -5015 when the probe is not answered
 * within the receive timeout; -5018 not connected. Whatever the result, the
 * line is back in step once the probe's answer has come. An operation that
 * reports one result for many exchanges calls it at its end. */
QUIRN_API int32_t QUIRN_CheckLine(int32_t handle);
/* Milliseconds a transceive waits for its answer. */
QUIRN_API int32_t QUIRN_SetReceiveTimeout(int32_t handle, int32_t milliseconds);
QUIRN_API int32_t QUIRN_GetReceiveTimeout(int32_t handle);

/* Callbacks */
QUIRN_API int32_t QUIRN_SetReaderConnectedCallbacks(int32_t handle, void* context,
                                                    QUIRN_ReaderConnectedCallback connected,
                                                    QUIRN_ReaderDisconnectedCallback disconnected);
QUIRN_API int32_t QUIRN_SetReaderRequestCallback(int32_t handle, void* context, QUIRN_ReaderRequestCallback callback);
/* Null removes it; see QUIRN_ReaderAcceptedCallback. */
QUIRN_API int32_t QUIRN_SetReaderAcceptedCallback(int32_t handle, void* context, QUIRN_ReaderAcceptedCallback accepted);
QUIRN_API int32_t QUIRN_SetDetectSerialCallback(int32_t handle, void* context, QUIRN_DetectSerialCallback callback);

/* Errors and version. -1 to -4 name the USB, Bluetooth LE, serial and UDP
 * discovery managers; any other value is looked up as a reader handle. */
/* The last error of the reader (0 when none since creation), or -5002. */
QUIRN_API int32_t QUIRN_GetLastError(int32_t handle);
/* The text of that last error ("Ok, no error" when none); an empty text for
 * a handle that does not exist. A copy per calling thread: for a discovery
 * manager (-1 to -4) it stays valid until that manager's next operation, and
 * asking about other handles meanwhile leaves it in place. */
QUIRN_API const char* QUIRN_GetLastErrorText(int32_t handle);
/* The library's version, two digits per number: "01.00.02" for 1.0.2. */
QUIRN_API const char* QUIRN_GetVersion(void);

/* Logging */
QUIRN_API int32_t QUIRN_SetAppLoggingCallback(int32_t handle, void* context, QUIRN_AppLogCallback callback);
QUIRN_API int32_t QUIRN_SetAppLoggingFilename(int32_t handle, const char* path);
QUIRN_API int32_t QUIRN_SetAppLoggingUdpDestination(int32_t handle, const char* address, int32_t port);
QUIRN_API int32_t QUIRN_AppendLogMessage(int32_t handle, const char* text);
/* Effective only before the library logs for the first time. */
QUIRN_API void QUIRN_SetLoggingParameter(const char* configuration);
QUIRN_API void QUIRN_SetLoggingCallback(void* context, QUIRN_LogCallback callback);

/* Device discovery. Starts and stops of one manager run one at a time, each
   whole, from any thread; once a stop has returned, its callback is not
   running on another thread and is not called again for that discovery. A
   callback may start or stop its own discovery; while another thread's stop
   waits for the callback to return, such a stop returns 0 and such a start
   -5011, both at once, and the discovery ends stopped. */
QUIRN_API int32_t QUIRN_UsbManagerStartDiscover(void* context, QUIRN_DiscoveryCallback callback);
QUIRN_API int32_t QUIRN_UsbManagerStopDiscover(void);
/* The text of entry index of the last USB scan, owned by the library and valid
   until the next QUIRN_UsbManagerStartDiscover; null past the last entry. */
QUIRN_API const char* QUIRN_UsbManagerScanInfo(uint32_t index);
QUIRN_API int32_t QUIRN_BleManagerStartDiscover(void* context, QUIRN_DiscoveryCallback callback);
QUIRN_API int32_t QUIRN_BleManagerStopDiscover(void);
QUIRN_API int32_t QUIRN_ComManagerDetect(const char* prefix, int32_t number);
QUIRN_API int32_t QUIRN_UdpManagerSetEventCallback(void* context, QUIRN_DiscoveryCallback callback);
QUIRN_API int32_t QUIRN_UdpManagerStartDiscover(int32_t mode, const char* address);
QUIRN_API int32_t QUIRN_UdpManagerStopDiscover(void);
/* Sends the settings text to the reader of its DeviceId through the running
 * discovery (mode 1): -5033 without one; -5023, with nothing sent, for a text
 * without a known NetType, a DeviceId that is not wholly a hex number of at
 * most 32 bits, a number outside 32 bits or a text longer than its field
 * (MacAddr 17, IpAddr, NetMask, Gateway 15, Hostname, Domain 255 characters).
 * 0 when the UDP library reports the settings delivered: the stand-in sends
 * them to the address the reader was last reported at and waits up to one
 * second for the reader's confirmation, else -1307. */
QUIRN_API int32_t QUIRN_UdpManagerSetup(const char* settings, bool flag);

#ifdef __cplusplus
}
#endif

#endif
