// ISO 14443 transponder commands beside the 0xB0 family (0xB2, 0xB5, 0xBD).
#include "simCommands.h"

namespace sim {

void addIso14443Commands(CommandTable&) {}

}  // namespace sim
