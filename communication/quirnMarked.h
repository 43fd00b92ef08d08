// The transceive of the core library, whose requests carry which of their
// bytes, and of their answers', are keys, PINs, passwords or passphrases.
// Not installed: applications call QUIRN_Transceive, whose requests the
// byte table marks.
#ifndef QUIRN_MARKED_H
#define QUIRN_MARKED_H

#include "quirn.h"
#include "zkSecrets.h"

// QUIRN_Transceive, with every log line of the library showing the bytes
// secrets marks as "##" (besides those the byte table finds), and the sent
// frame wiped from the first of them once it is sent. Null secrets: as
// QUIRN_Transceive. answerMarks, when not null, receives the marks the
// answer handed over was logged with: those of every request it may have
// answered, since the line cannot tell by its command byte alone (a repeat
// of an earlier request's answer); empty when no answer was handed over.
extern "C" QUIRN_API int32_t QUIRN_TransceiveMarked(int32_t handle, const unsigned char* request,
                                                    uint32_t requestLength, unsigned char* answer,
                                                    uint32_t* answerLength, const ZkSecrets* secrets,
                                                    ZkSecretMarks* answerMarks);

#endif
