// The reader's answer about its data buffer (command 0x31).
#ifndef KELM_BUFFER_INFO_H
#define KELM_BUFFER_INFO_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

class KELM_API BufferInfo {
public:
    BufferInfo();
    void clear();

    // The three 16-bit figures of the answer, in the order the reader sends them.
    uint32_t counter1;
    uint32_t counter2;
    uint32_t counter3;
};

}  // namespace KELM

#endif
