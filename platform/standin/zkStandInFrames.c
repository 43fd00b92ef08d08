#include "zkStandInFrames.h"

#include <stdlib.h>
#include <string.h>

int zkFramesInit(ZkFrames* f) {
    f->bytes = (unsigned char*)malloc(ZK_FRAMES_ROOM);
    f->undecided = (uint32_t*)malloc(ZK_FRAMES_ROOM * sizeof(uint32_t));
    f->count = 0;
    f->newestMs = 0;
    f->scanned = 1;
    f->undecidedCount = 0;
    if (f->bytes != NULL && f->undecided != NULL) return 0;
    zkFramesFree(f);
    return -1;
}

void zkFramesFree(ZkFrames* f) {
    free(f->bytes);
    free(f->undecided);
    f->bytes = NULL;
    f->undecided = NULL;
    f->count = 0;
    f->scanned = 1;
    f->undecidedCount = 0;
}

void zkFramesClear(ZkFrames* f) {
    f->count = 0;
    f->scanned = 1;
    f->undecidedCount = 0;
}

unsigned char* zkFramesSpace(ZkFrames* f, size_t* room) {
    *room = ZK_FRAMES_ROOM - f->count;
    return f->bytes + f->count;
}

void zkFramesAdded(ZkFrames* f, size_t n, int64_t nowMs) {
    if (n == 0) return;
    if (n > ZK_FRAMES_ROOM - f->count) n = ZK_FRAMES_ROOM - f->count;
    f->count += n;
    f->newestMs = nowMs;
}

uint16_t zkFramesCrc(const unsigned char* bytes, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (uint16_t)((crc >> 1) ^ 0x8408u) : (uint16_t)(crc >> 1);
    }
    return crc;
}

/* The length the head at p announces: 0 while more bytes are needed to tell,
   -1 for a head no frame can have. */
static long headLength(const unsigned char* p, size_t have) {
    if (p[0] >= 5) return p[0];
    if (p[0] != 0x02 && p[0] != 0x03) return -1;
    if (have < 3) return 0;
    const long length = ((long)p[1] << 8) | p[2];
    const long least = p[0] == 0x02 ? 7 : 9; /* start, length, [0x00, direction,] address, one byte, CRC */
    return length < least || length > (long)ZK_FRAMES_MAX ? -1 : length;
}

static int crcRight(const unsigned char* p, size_t length) {
    const uint16_t crc = zkFramesCrc(p, length - 2);
    return p[length - 2] == (crc & 0xFF) && p[length - 1] == (crc >> 8);
}

static void dropFront(ZkFrames* f, size_t n) {
    /* The bytes behind the new front are looked at afresh. */
    f->scanned = 1;
    f->undecidedCount = 0;
    if (n >= f->count) {
        f->count = 0;
        return;
    }
    memmove(f->bytes, f->bytes + n, f->count - n);
    f->count -= n;
}

/* 0: no frame starts at position at; 1: a whole frame with a right CRC does;
   2: not known yet (its header or its tail has not come). Bytes are only
   added behind, so 0 and 1 never change. */
static int judge(const ZkFrames* f, size_t at) {
    const unsigned char* p = f->bytes + at;
    const size_t have = f->count - at;
    const long length = headLength(p, have);
    if (length < 0) return 0;
    if (length == 0 || (size_t)length > have) return 2;
    return crcRight(p, (size_t)length);
}

/* Where the first whole frame with a right CRC starts behind the front, or
   the count when none does. Each position is judged once it can be, so a head
   that grows in many pieces is scanned once, not once per piece. */
static size_t wholeFrameBehindFront(ZkFrames* f) {
    size_t kept = 0;
    size_t found = f->count;
    for (size_t i = 0; i < f->undecidedCount; ++i) {
        const size_t at = f->undecided[i];
        const int verdict = found == f->count ? judge(f, at) : 2;
        if (verdict == 1) found = at;
        if (verdict != 0) f->undecided[kept++] = (uint32_t)at;
    }
    f->undecidedCount = kept;
    if (found < f->count) return found;
    for (; f->scanned < f->count; ++f->scanned) {
        const int verdict = judge(f, f->scanned);
        if (verdict == 1) return f->scanned;
        if (verdict == 2) f->undecided[f->undecidedCount++] = (uint32_t)f->scanned;
    }
    return f->count;
}

/* How many bytes a complete frame of length bytes with a wrong CRC at the
   front gives up: a standard frame's one-byte header, which any stray byte
   forms, costs one byte; an advanced or enhanced frame goes whole, up to the
   first place inside it where a whole frame with a right CRC starts or a
   frame with a two-byte length still may (the start of a frame that a cut
   one was followed by). */
static size_t badCrcCost(ZkFrames* f, size_t length) {
    if (f->bytes[0] != 0x02 && f->bytes[0] != 0x03) return 1;
    size_t gone = wholeFrameBehindFront(f);
    if (gone > length) gone = length;
    for (size_t i = 0; i < f->undecidedCount; ++i) {
        const size_t at = f->undecided[i];
        if (at >= gone) break;
        if (f->bytes[at] == 0x02 || f->bytes[at] == 0x03) return at;
    }
    return gone;
}

int zkFramesTake(ZkFrames* f, unsigned char* out, unsigned int room) {
    while (f->count > 0) {
        const long length = headLength(f->bytes, f->count);
        if (length < 0) {
            dropFront(f, 1);
            continue;
        }
        if (length == 0 || f->count < (size_t)length) {
            /* A head with a whole frame behind its start was no frame. */
            const size_t skip = wholeFrameBehindFront(f);
            if (skip == f->count) return 0;
            dropFront(f, skip);
            continue;
        }
        if (!crcRight(f->bytes, (size_t)length)) {
            dropFront(f, badCrcCost(f, (size_t)length));
            continue;
        }
        int result;
        if ((unsigned long)length > room) {
            result = ZK_FRAMES_TOO_LONG;
        } else {
            memcpy(out, f->bytes, (size_t)length);
            result = (int)length;
        }
        dropFront(f, (size_t)length);
        return result;
    }
    return 0;
}

int zkFramesLineEmpty(ZkFrames* f, int64_t nowMs, int staleMs) {
    if (f->count == 0 || nowMs - f->newestMs < staleMs) return 0;
    dropFront(f, wholeFrameBehindFront(f));
    return 1;
}

int zkFramesStaleInMs(const ZkFrames* f, int64_t nowMs, int staleMs) {
    if (f->count == 0) return -1;
    const int64_t left = f->newestMs + staleMs - nowMs;
    return left <= 0 ? 0 : (left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)left);
}
