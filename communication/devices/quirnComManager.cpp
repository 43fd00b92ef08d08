#include "quirnComManager.h"

#include <cstdint>

#include "quirnCore.h"
#include "quirnLogger.h"

#define COMM_LOG(message) QUIRN_MANAGER_LOG(this, message)

namespace {
// Port handle under which the library keeps its detection settings.
constexpr int kSettingsPort = 0;
}  // namespace

ZkcomManager g_comManager;

ZkcomManager* ZkcomManager::instance() { return &g_comManager; }

ZkcomManager::ZkcomManager() = default;

ZkcomManager::~ZkcomManager() = default;

int32_t ZkcomManager::detect(const char* prefix, int32_t number) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        begin();
        COMM_LOG("detect " << (prefix != nullptr ? prefix : "(null)") << " " << number);
        const int32_t usable = loadLibrary();
        if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
        // The library counts ports from 1; a negative number or one without
        // successor names no port.
        if (prefix == nullptr || *prefix == '\0' || number < 0 || number == INT32_MAX)
            return QUIRN_MANAGER_FAIL(QUIRN_ERR_DETECTION_PARAMETER);
        const ZkcomFunctions& f = m_lib->m_functions;
        const int set = f.ZKCOM_SetPortPara(kSettingsPort, "PORTPREFIX", prefix);
        if (set < 0) return QUIRN_MANAGER_FAIL(set);
        const int r = f.ZKCOM_DetectPort(number + 1);
        if (r < 0) return QUIRN_MANAGER_FAIL(r);
        if (r == 0) {
            COMM_LOG("Device " << prefix << number << " ok");
            return 1;
        }
        COMM_LOG("Device " << prefix << number << " not available");
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}
