/* Interface of a customer transport library.
 *
 * A connector whose first entry is "cust" makes the communication library
 * reach the reader through a shared library that the customer supplies, named
 * by the connector's "libname" entry, for example
 *
 *     cust:libname=/opt/transport/libmytransport.so:device=/dev/ttyX0
 *
 * The library is opened when the connection is made and closed when it ends.
 * It must export the eight functions below under exactly these names, with C
 * linkage; all eight must be present, or the connect fails with -5021 ("Cannot
 * load plugin"), even though the two port-parameter functions are never called.
 * Including this header in the library's sources gives the definitions default
 * visibility, also in a build with -fvisibility=hidden.
 *
 * Texts returned by the library are zero-terminated and owned by the library;
 * they must stay valid at least until the library's next call. A null text is
 * taken as an empty one.
 *
 * Error codes are negative. Codes from -5999 to -5000 (other than -5022) are
 * the communication library's own: it shows its own text for them, not the
 * library's, so a library may use them with that meaning (-5003 for a
 * connector it cannot use, -5012 for a peer that has closed the connection,
 * which ends the channel). Any other negative code is the library's own and is
 * explained by QUIRN_PLI_GetErrorText.
 *
 * Threads: a receive on one thread may run while a transmit for the same port
 * handle runs on another. Transmits of one connection never overlap, and
 * neither do receives.
 */
#ifndef QUIRN_PLI_H
#define QUIRN_PLI_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define QUIRN_PLI_API __attribute__((visibility("default")))
#else
#define QUIRN_PLI_API
#endif

/* Receive result for "no whole frame has arrived yet"; never an error. */
#define QUIRN_PLI_NO_DATA (-8001)

/* Size of the buffer that every receive gets: the largest reader frame. */
#define QUIRN_PLI_RECEIVE_BUFFER_SIZE 32768u

#ifdef __cplusplus
extern "C" {
#endif

/* Version text of the library, in a form of its own choice. */
typedef const char* (*QUIRN_PLI_GetVersion_Fn)(void);
QUIRN_PLI_API const char* QUIRN_PLI_GetVersion(void);

/* Text for one of the library's error codes. Called for codes outside the
 * communication library's own range, and once when a connection's plug-in is
 * removed, with its last error value, which may also be 0 or the non-negative
 * result of the last transmit. */
typedef const char* (*QUIRN_PLI_GetErrorText_Fn)(int32_t code);
QUIRN_PLI_API const char* QUIRN_PLI_GetErrorText(int32_t code);

/* Opens a connection. connector is the application's whole connector text,
 * unchanged: "cust", the libname entry and every other entry, in the case the
 * application wrote them; the library reads its own tags from it. Returns a
 * port handle (0 or more), which comes back unchanged in every later call for
 * this connection, or a negative error code. */
typedef int32_t (*QUIRN_PLI_Connect_Fn)(const char* connector);
QUIRN_PLI_API int32_t QUIRN_PLI_Connect(const char* connector);

/* Closes the connection. Negative: error; anything else: done. */
typedef int32_t (*QUIRN_PLI_Disconnect_Fn)(int32_t port);
QUIRN_PLI_API int32_t QUIRN_PLI_Disconnect(int32_t port);

/* Sends one whole reader frame of length bytes. Returns 0 or more when sent
 * (the value is passed on unchanged), a negative error code otherwise. */
typedef int32_t (*QUIRN_PLI_Transmit_Fn)(int32_t port, const unsigned char* bytes, size_t length);
QUIRN_PLI_API int32_t QUIRN_PLI_Transmit(int32_t port, const unsigned char* bytes, size_t length);

/* Delivers the next reader frame. On success exactly one whole frame, header
 * to CRC, has been copied to the start of buffer and its length is returned; a
 * library over a byte stream reassembles frames itself and keeps any bytes
 * beyond the frame for the next call. 0 is never a valid result.
 *
 * When no whole frame has arrived, wait a short time (some tens of
 * milliseconds) for one, then return QUIRN_PLI_NO_DATA: the caller asks again
 * at once, so returning without waiting costs processor time. Any other
 * negative result is an error. size is QUIRN_PLI_RECEIVE_BUFFER_SIZE. */
typedef int32_t (*QUIRN_PLI_Receive_Fn)(int32_t port, unsigned char* buffer, size_t size);
QUIRN_PLI_API int32_t QUIRN_PLI_Receive(int32_t port, unsigned char* buffer, size_t size);

/* Port parameters. Must be exported; the communication library never calls
 * them and answers parameter requests itself with -5024 ("Plugin function is
 * not implemented"). */
typedef int32_t (*QUIRN_PLI_PutPortParameter_Fn)(int32_t port, const char* name, const char* value);
QUIRN_PLI_API int32_t QUIRN_PLI_PutPortParameter(int32_t port, const char* name, const char* value);

typedef int32_t (*QUIRN_PLI_GetPortParameter_Fn)(int32_t port, const char* name, char* buffer, size_t size);
QUIRN_PLI_API int32_t QUIRN_PLI_GetPortParameter(int32_t port, const char* name, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
