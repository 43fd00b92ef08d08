#include "quirnComManager.h"

#include <cstdint>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "quirnManagerText.h"

#define COMM_LOG(message) QUIRN_LOG(m_logger.get(), QuirnLogger::kLogComManager, message)
#define COMM_ERROR(message) QUIRN_LOG_ERROR(m_logger.get(), QuirnLogger::kLogComManager, message)

namespace {
constexpr const char* kNoError = "Ok, no error";
// Port handle under which the library keeps its detection settings.
constexpr int kSettingsPort = 0;
}  // namespace

ZkcomManager g_comManager;

ZkcomManager* ZkcomManager::instance() { return &g_comManager; }

ZkcomManager::ZkcomManager() : m_lastErrorText(kNoError) {}

ZkcomManager::~ZkcomManager() = default;

QuirnLogger* ZkcomManager::logger() {
    if (!m_logger) m_logger.reset(new QuirnLogger(0));
    return m_logger.get();
}

void ZkcomManager::resetError() {
    m_lastError = 0;
    m_lastErrorText = kNoError;
}

int32_t ZkcomManager::fail(int32_t code) {
    m_lastError = code;
    m_lastErrorText = quirnManagerErrorText(code, m_lib.get(), [&](int32_t c) {
        return quirnBufferedErrorText(m_lib->m_functions.ZKCOM_GetErrorText, c, ZKCOM_ERROR_TEXT_SIZE);
    });
    COMM_ERROR(m_lastErrorText);
    return code;
}

int32_t ZkcomManager::useLibrary() {
    if (!m_lib) m_lib.reset(new ZkcomLib());
    if (!m_lib->isValid() && !m_lib->load()) COMM_ERROR("Load ZKCOM failed: " << m_lib->versionInfo());
    if (!m_lib->isValid()) return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    if (!m_lib->isVersionMatching()) return QUIRN_ERR_PLUGIN_VERSION;
    return 0;
}

int32_t ZkcomManager::detect(const char* prefix, int32_t number) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        resetError();
        logger();
        COMM_LOG("detect " << (prefix != nullptr ? prefix : "(null)") << " " << number);
        const int32_t usable = useLibrary();
        if (usable < 0) return fail(usable);
        // The library counts ports from 1; a negative number or one without
        // successor names no port.
        if (prefix == nullptr || *prefix == '\0' || number < 0 || number == INT32_MAX)
            return fail(QUIRN_ERR_DETECTION_PARAMETER);
        const ZkcomFunctions& f = m_lib->m_functions;
        const int set = f.ZKCOM_SetPortPara(kSettingsPort, "PORTPREFIX", prefix);
        if (set < 0) return fail(set);
        const int r = f.ZKCOM_DetectPort(number + 1);
        if (r < 0) return fail(r);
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

const char* ZkcomManager::lastErrorText() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastErrorText.c_str();
}
