// The transceive of the core library, whose requests carry which of their
// bytes, and of their answers', are keys, PINs, passwords or passphrases.
// Not installed: applications call QUIRN_Transceive, whose requests the
// byte table marks.
#ifndef QUIRN_MARKED_H
#define QUIRN_MARKED_H

#include "quirn.h"
#include "zkSecrets.h"

// QUIRN_Transceive for the connection numbered connection (see
// QUIRN_ConnectionSerial; 0: whichever serves the commands when the
// request's turn comes), with every log line of the library showing the
// bytes secrets marks as "##" (besides those the byte table finds), and the
// sent frame wiped from the first of them once it is sent. Once another
// connection serves the commands, the request is refused with -5018 and
// nothing is sent. Null secrets: only the byte table marks. answerMarks,
// when not null, receives the marks the answer handed over was logged with:
// those of every request it may have answered, since the line cannot tell by
// its command byte alone (a repeat of an earlier request's answer); empty
// when no answer was handed over.
extern "C" QUIRN_API int32_t QUIRN_TransceiveOn(int32_t handle, uint64_t connection, const unsigned char* request,
                                                uint32_t requestLength, unsigned char* answer, uint32_t* answerLength,
                                                const ZkSecrets* secrets, ZkSecretMarks* answerMarks);
// The number of the connection that serves the commands now: it grows with
// every connection made by the host or accepted to serve the commands (read
// within the accept's callback, it is the accepted one's). 0 before the
// first connection and for an invalid handle.
extern "C" QUIRN_API uint64_t QUIRN_ConnectionSerial(int32_t handle);
// Called on the connection's thread once the reader has closed the
// connection that carries the host's commands (the one-channel model) and it
// has ended; it must return quickly and must not call into the reader. Null
// removes it; none is called after the call that replaced it has returned.
extern "C" QUIRN_API int32_t QUIRN_SetConnectionEndedCallback(int32_t handle, void* context,
                                                              QUIRN_ReaderDisconnectedCallback ended);

#endif
