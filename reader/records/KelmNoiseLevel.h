// The three values of the noise-level command 0x6D, zero-extended from 16 bits.
#ifndef KELM_NOISE_LEVEL_H
#define KELM_NOISE_LEVEL_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

class KELM_API NoiseLevel {
public:
    NoiseLevel();
    void clear();

    uint32_t minimum;
    uint32_t average;
    uint32_t maximum;
};

}  // namespace KELM

#endif
