#include "ComManager.h"

#include "DiscoveryEvents.h"
#include "quirn.h"

namespace KELM {

namespace {
constexpr int32_t kSerialManager = -3;  // the serial detection's pseudo-handle
}

int ComManager::comPortList(const std::string& prefix, int first, int last, std::vector<std::string>& ports) {
    ports.clear();
    if (first > last) return 0;
    for (int number = first;; ++number) {
        const int32_t found = QUIRN_ComManagerDetect(prefix.c_str(), number);
        if (found < 0) return found;
        if (found == 1) ports.push_back(prefix + std::to_string(number));
        // Stop before the increment: last may be the largest int.
        if (number == last) break;
    }
    return 0;
}

int ComManager::lastError() { return QUIRN_GetLastError(kSerialManager); }

std::string ComManager::lastErrorText() { return Internal::discoveryErrorText(kSerialManager); }

}  // namespace KELM
