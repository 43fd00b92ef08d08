/* Callback types of the libquirn function interface. */
#ifndef QUIRN_CALLBACKS_H
#define QUIRN_CALLBACKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A request the reader sent of its own accord.
 *
 * request/requestLength: the request payload, command byte first; valid only
 * during the call.
 * answer: set by the callee to the first byte of the answer payload (null on entry).
 * answerLength: on entry the room, 32760 bytes; the callee stores the answer length.
 * Return 0 to send the answer, anything else to send none.
 *
 * The answer bytes belong to the callee and must stay valid until the callback
 * has returned: the library copies them into the answer frame right after the
 * return, on the same thread, before anything else happens. A buffer on the
 * callee's stack frame is therefore NOT valid; use memory that outlives the call.
 * Runs on a library thread; must return quickly and must not disconnect, stop
 * the listener or delete the reader. */
typedef int32_t (*QUIRN_ReaderRequestCallback)(int32_t readerHandle, void* context, const unsigned char* request,
                                               uint32_t requestLength, const unsigned char** answer,
                                               uint32_t* answerLength);

/* A reader connected to the host's listener; peer is valid only during the call. */
typedef void (*QUIRN_ReaderConnectedCallback)(int32_t readerHandle, void* context, const char* peer);

/* The connection of a reader ended. */
typedef void (*QUIRN_ReaderDisconnectedCallback)(int32_t readerHandle, void* context);

/* A reader connected to the host's listener on the connection that carries
 * the host's commands (the one-channel model): called in the accept, on the
 * listener's thread, before the connection serves any command, so that what
 * the host kept of the last reader can be dropped first. Commands wait
 * meanwhile: it must return quickly and must not call into the reader. */
typedef void (*QUIRN_ReaderAcceptedCallback)(int32_t readerHandle, void* context);

#ifdef __cplusplus
}
#endif

#endif
