/* Whole reader protocol frames cut from a byte stream, for the stand-ins
   whose receive hands over one frame per call (serial, Bluetooth, USB
   gadget). The USB stand-in hands over the bare stream instead.

   The first byte of a frame tells its generation: 0x02 (advanced) or 0x03
   (enhanced) is followed by the big-endian total length (at least 7 or 9);
   5 or more is itself the total length of a standard frame. The last two
   bytes are the CRC-16 (polynomial 0x8408 reflected, start 0xFFFF, low byte
   first) over everything before them.

   The stream is not trusted to stay in step. A head no frame can have, and a
   complete standard frame whose CRC is wrong, cost one byte: the search for a
   frame start goes on at the next byte, so a stray byte in front of a frame,
   or a garbled length, never swallows the frames behind it. A complete
   advanced or enhanced frame whose CRC is wrong has a sound two-byte length:
   it goes whole, or up to the first place inside it where a whole frame with
   a right CRC starts or one with a two-byte length still may, never byte by
   byte into a header-like run of bytes in its data (a reader request spoilt
   on the line costs nothing behind it).

   A head that is not complete yet gives way as soon as a whole frame with a
   right CRC has come behind its start: a reader writes one frame after the
   other, so such a head was no frame (the first bytes of a frame a reader
   restarted in). A head with nothing whole behind it dies once the line has
   been found empty for the caller's head lifetime after its newest byte: the
   first later position where a whole frame with a right CRC starts becomes
   the front, or, without one, all of it is dropped.

   Bytes are stamped when they are read, not when they arrived, and the line
   counts as empty only when a look at it found nothing: so a caller that
   reads late never loses the rest of a frame that was there already. */
#ifndef ZK_STAND_IN_FRAMES_H
#define ZK_STAND_IN_FRAMES_H

#include <stddef.h>
#include <stdint.h>

#define ZK_FRAMES_MAX 32768u /* the longest frame of the reader protocol */
/* Storage: a partial frame (less than ZK_FRAMES_MAX) and a whole read. */
#define ZK_FRAMES_ROOM (2u * ZK_FRAMES_MAX)
/* zkFramesTake: a sound frame longer than the caller's room; dropped. */
#define ZK_FRAMES_TOO_LONG (-1)

typedef struct ZkFrames {
    unsigned char* bytes; /* ZK_FRAMES_ROOM bytes, or NULL before zkFramesInit */
    size_t count;         /* buffered, from bytes[0] on */
    int64_t newestMs;     /* when the newest buffered bytes were read */
    /* The search for a whole frame behind the front: positions below scanned
       have been judged, and of them the undecidedCount in undecided (in
       order, ZK_FRAMES_ROOM entries) could not be yet. */
    size_t scanned;
    uint32_t* undecided;
    size_t undecidedCount;
} ZkFrames;

/* 0, or -1 when the storage cannot be had. */
int zkFramesInit(ZkFrames* f);
void zkFramesFree(ZkFrames* f);
void zkFramesClear(ZkFrames* f);

/* Where a read may append, and how many bytes fit there (never 0 after a
   zkFramesTake that answered 0). */
unsigned char* zkFramesSpace(ZkFrames* f, size_t* room);
/* n bytes were appended at the space, read at nowMs. */
void zkFramesAdded(ZkFrames* f, size_t n, int64_t nowMs);

/* Moves the first whole frame to out: its length; 0 while none is complete;
   ZK_FRAMES_TOO_LONG for a frame longer than room (dropped). */
int zkFramesTake(ZkFrames* f, unsigned char* out, unsigned int room);

/* The line was looked at, at nowMs, and held nothing more: a partial frame
   whose newest byte was read staleMs or longer ago is given up. 1 when bytes
   were dropped (a frame behind them may have come to the front), else 0. */
int zkFramesLineEmpty(ZkFrames* f, int64_t nowMs, int staleMs);
/* How long a look at the line may wait before a partial frame held now goes
   stale: milliseconds from nowMs, or -1 while nothing partial is held. */
int zkFramesStaleInMs(const ZkFrames* f, int64_t nowMs, int staleMs);

/* The frame CRC over n bytes. */
uint16_t zkFramesCrc(const unsigned char* bytes, size_t n);

#endif
