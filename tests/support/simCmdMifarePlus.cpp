// MIFARE Plus card commands (0xC2).
#include "simCommands.h"

namespace sim {

void addMifarePlusCommands(CommandTable&) {}

}  // namespace sim
