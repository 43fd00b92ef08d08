// Smart-card slots (0xC0).
#include "simCommands.h"

namespace sim {

void addSmartCardCommands(CommandTable&) {}

}  // namespace sim
