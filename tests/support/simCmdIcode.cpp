// ISO 15693 custom commands of NXP ICODE chips (0xB1).
#include "simCommands.h"

namespace sim {

void addIcodeCommands(CommandTable&) {}

}  // namespace sim
