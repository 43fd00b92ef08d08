#include "quirnProtQueue.h"

uint32_t QuirnProtQueue::popProtocol(unsigned char* buffer, uint32_t size, bool mayGiveUp) {
    while (true) {
        const ZkFrameSplitter::Split split =
            mayGiveUp ? m_splitter.next(buffer, size) : m_splitter.nextKeepingPartial(buffer, size);
        if (split.status == ZkFrameSplitter::kFrame) return split.length;
        if (split.status == ZkFrameSplitter::kNeedMore) return 0;
        // A dropped byte: look again one byte further on.
    }
}
