// Serial port list: which ports of a numbered range of device names have a
// reader behind them, as the communication library's serial detection finds.
#ifndef KELM_COM_MANAGER_H
#define KELM_COM_MANAGER_H

#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {

// No state of its own: every call probes on the caller's thread and blocks
// for as long as the communication library takes per port.
class KELM_API ComManager {
public:
    // Empties ports, then probes prefix + number for every number from first
    // up to and including last, in ascending order, and appends the name of
    // each port where a device answers ("/dev/ttyUSB" and 2 give
    // "/dev/ttyUSB2"). Returns 0, or the first negative result of the probe,
    // which ends the scan with the names found until then. first greater
    // than last probes nothing and returns 0.
    static int comPortList(const std::string& prefix, int first, int last, std::vector<std::string>& ports);

    // The serial detection's last error code and text; after a negative
    // result of comPortList they describe it.
    static int lastError();
    static std::string lastErrorText();
};

}  // namespace KELM

#endif
