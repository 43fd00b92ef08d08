#include "quirnComManager.h"

#include <cstdint>
#include <string>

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
        // The library is looked for before the prefix is.
        const int32_t usable = loadLibrary();
        if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
        if (prefix == nullptr) return QUIRN_MANAGER_FAIL(QUIRN_ERR_DETECTION_PARAMETER);
        // The log lines show the prefix lower-cased; the library gets it as given.
        const std::string lowered = Quirn::toLowerString(prefix);
        if (lowered.empty()) return QUIRN_MANAGER_FAIL(QUIRN_ERR_DETECTION_PARAMETER);
        // The library counts ports from 1, so it is handed number + 1; the
        // top number has no successor to hand over.
        if (number == INT32_MAX) return QUIRN_MANAGER_FAIL(QUIRN_ERR_DETECTION_PARAMETER);
        const int32_t libraryNumber = number + 1;
        const ZkcomFunctions& f = m_lib->m_functions;
        int set = 0;
        int detected = -1;
        {
            // A serial connect on another thread sets the same prefix.
            std::lock_guard<std::mutex> prefixLock(QuirnDeviceLibrary<ZkcomLib>::portPrefixLock());
            set = f.ZKCOM_SetPortPara(kSettingsPort, "PORTPREFIX", prefix);
            if (set >= 0) detected = f.ZKCOM_DetectPort(libraryNumber);
        }
        // A prefix the library did not take would leave the previous one in
        // place, and the detection would answer for a port of that one.
        if (set < 0) return QUIRN_MANAGER_FAIL(set);
        // Any answer but 0, an error code of the library included, means that
        // the port is not available; that is no error of the detection.
        if (detected == 0) {
            COMM_LOG("Device " << lowered << libraryNumber << " ok");
            return 1;
        }
        COMM_LOG("Device " << lowered << libraryNumber << " not available");
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}
