// Chip state of EM Microelectronic, Fujitsu, Infineon and Texas Instruments
// ISO 15693 transponders in the simulated reader's field (Iso15693Tag::
// makerChip), for their custom commands.
#ifndef KELM_SIM_CHIPS_MAKERS_H
#define KELM_SIM_CHIPS_MAKERS_H

#include "simTypes.h"

namespace sim {

struct MakerChip {};

}  // namespace sim

#endif
