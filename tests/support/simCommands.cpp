/*
 * Holds the fixed list of registration functions that give a simulated reader its starting
 * commands.
 */
#include "simCommands.h"

namespace sim {

// Built on the first call and shared afterwards; when two families register the same command, the
// later one's handler replaces the earlier.
const std::vector<Family>& builtInFamilies() {
    // Add each family's registration function here.
    static const std::vector<Family> families = {addReaderInfoCommands, addIdentificationCommands, addControlCommands,
                                                  addConfigPageCommands, addBufferCommands, addHostModeCommands,
                                                  addEpcCommands, addIso14443Commands, addSmartCardCommands,
                                                  addMifarePlusCommands, addIcodeCommands, addDesfireCommands};
    return families;
}

}  // namespace sim
