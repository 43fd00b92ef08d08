#include "simCommands.h"

namespace sim {

const std::vector<Family>& builtInFamilies() {
    // Add each family's registration function here, e.g. addReaderInfoCommands.
    static const std::vector<Family> families;
    return families;
}

}  // namespace sim
