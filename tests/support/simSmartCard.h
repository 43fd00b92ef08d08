// Smart-card slots of the simulated reader (see simCmdSmartCard.cpp).
#ifndef KELM_SIM_SMART_CARD_H
#define KELM_SIM_SMART_CARD_H

namespace sim {

struct SmartCardSlots {};

}  // namespace sim

#endif
