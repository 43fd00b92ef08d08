#include "zkStandInFrames.h"

#include <stdlib.h>
#include <string.h>

int zkFramesInit(ZkFrames* f) {
    f->bytes = (unsigned char*)malloc(ZK_FRAMES_ROOM);
    f->count = 0;
    f->newestMs = 0;
    f->resync = 0;
    return f->bytes != NULL ? 0 : -1;
}

void zkFramesFree(ZkFrames* f) {
    free(f->bytes);
    f->bytes = NULL;
    f->count = 0;
}

void zkFramesClear(ZkFrames* f) {
    f->count = 0;
    f->resync = 0;
}

void zkFramesResync(ZkFrames* f) { f->resync = 1; }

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
    if (n >= f->count) {
        f->count = 0;
        return;
    }
    memmove(f->bytes, f->bytes + n, f->count - n);
    f->count -= n;
}

/* Where the first whole frame with a right CRC starts behind the front, or 0. */
static size_t wholeFrameBehindFront(const ZkFrames* f) {
    for (size_t skip = 1; skip < f->count; ++skip) {
        const unsigned char* p = f->bytes + skip;
        const size_t have = f->count - skip;
        const long length = headLength(p, have);
        if (length > 0 && (size_t)length <= have && crcRight(p, (size_t)length)) return skip;
    }
    return 0;
}

int zkFramesTake(ZkFrames* f, unsigned char* out, unsigned int room) {
    while (f->count > 0) {
        const long length = headLength(f->bytes, f->count);
        if (length < 0) {
            dropFront(f, 1);
            continue;
        }
        if (length == 0 || f->count < (size_t)length) {
            /* Left over: the head gives way to a whole frame behind it. */
            const size_t skip = f->resync ? wholeFrameBehindFront(f) : 0;
            if (skip == 0) return 0;
            dropFront(f, skip);
            continue;
        }
        if (!crcRight(f->bytes, (size_t)length)) {
            dropFront(f, 1);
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
        f->resync = 0;
        return result;
    }
    return 0;
}

int zkFramesLineEmpty(ZkFrames* f, int64_t nowMs, int staleMs) {
    if (f->count == 0 || nowMs - f->newestMs < staleMs) return 0;
    const size_t skip = wholeFrameBehindFront(f);
    dropFront(f, skip > 0 ? skip : f->count);
    return 1;
}

int zkFramesStaleInMs(const ZkFrames* f, int64_t nowMs, int staleMs) {
    if (f->count == 0) return -1;
    const int64_t left = f->newestMs + staleMs - nowMs;
    return left <= 0 ? 0 : (left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)left);
}
