// Chip state of STMicroelectronics ISO 15693 transponders in the simulated
// reader's field (Iso15693Tag::stm), for their custom commands and raw frames.
#ifndef KELM_SIM_CHIPS_STM_H
#define KELM_SIM_CHIPS_STM_H

#include "simTypes.h"

namespace sim {

struct StmChip {};

}  // namespace sim

#endif
