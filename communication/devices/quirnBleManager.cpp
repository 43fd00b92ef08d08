#include "quirnBleManager.h"

#include <cstring>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "quirnManagerText.h"
#include "zkHelper.h"

#define BLEM_LOG(message) QUIRN_LOG(m_logger.get(), QuirnLogger::kLogBleManager, message)
#define BLEM_ERROR(message) QUIRN_LOG_ERROR(m_logger.get(), QuirnLogger::kLogBleManager, message)

namespace {
constexpr const char* kNoError = "Ok, no error";
}  // namespace

ZkbleManager g_bleManager;

ZkbleManager* ZkbleManager::instance() { return &g_bleManager; }

ZkbleManager::ZkbleManager() : m_lastErrorText(kNoError) {}

ZkbleManager::~ZkbleManager() = default;

QuirnLogger* ZkbleManager::logger() {
    if (!m_logger) m_logger.reset(new QuirnLogger(0));
    return m_logger.get();
}

void ZkbleManager::resetError() {
    m_lastError = 0;
    m_lastErrorText = kNoError;
}

int32_t ZkbleManager::fail(int32_t code) {
    m_lastError = code;
    m_lastErrorText = quirnManagerErrorText(code, m_lib.get(), [&](int32_t c) {
        const char* text = m_lib->m_functions.ZKBLE_GetErrorText(c);
        return std::string(text != nullptr ? text : "");
    });
    BLEM_ERROR(m_lastErrorText);
    return code;
}

int32_t ZkbleManager::useLibrary(bool load) {
    if (load) {
        if (!m_lib) m_lib.reset(new ZkbleLib());
        // Loaded once and kept: a reload would close the library under its scan callback.
        if (!m_lib->isValid() && !m_lib->load()) BLEM_ERROR("Load ZKBLE failed: " << m_lib->versionInfo());
    }
    if (!m_lib || !m_lib->isValid()) return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    if (!m_lib->isVersionMatching()) return QUIRN_ERR_PLUGIN_VERSION;
    return 0;
}

void ZkbleManager::setCallback(void* context, Callback callback) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_context = context;
    m_callback = callback;
}

std::string ZkbleManager::recordText(const ZKBLE_AdvertisementRecord& record) {
    const std::string mac(record.macAddress, strnlen(record.macAddress, sizeof(record.macAddress)));
    return "MacAddress=\"" + mac + "\":Device-ID=" + ZkHelper::deviceIdToHexString(record.deviceId) +
           ":ReaderType=" + std::to_string(record.readerType);
}

int32_t ZkbleManager::startDiscover(void* context, Callback callback) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        resetError();
        logger();
        BLEM_LOG("startDiscover");
        if (callback == nullptr) return fail(QUIRN_ERR_NULL_POINTER);
        const int32_t usable = useLibrary(true);
        if (usable < 0) return fail(usable);
        const ZkbleFunctions& f = m_lib->m_functions;
        setCallback(context, callback);
        int r = f.ZKBLE_RegisterScanCallback(this, &ZkbleManager::scanHandler);
        if (r >= 0) {
            r = f.ZKBLE_StartScan();
            if (r < 0) f.ZKBLE_RegisterScanCallback(nullptr, nullptr);
        }
        if (r < 0) {
            setCallback(nullptr, nullptr);
            return fail(r);
        }
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkbleManager::stopDiscover() {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        resetError();
        logger();
        BLEM_LOG("stopDiscover");
        const int32_t usable = useLibrary(false);
        if (usable < 0) return fail(usable);
        const ZkbleFunctions& f = m_lib->m_functions;
        const int r = f.ZKBLE_StopScan();
        f.ZKBLE_RegisterScanCallback(nullptr, nullptr);
        setCallback(nullptr, nullptr);
        return r < 0 ? fail(r) : r;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

const char* ZkbleManager::lastErrorText() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastErrorText.c_str();
}

void ZkbleManager::scanHandler(void* context, int state, const ZKBLE_AdvertisementRecord* record) {
    auto* self = static_cast<ZkbleManager*>(context);
    if (self == nullptr || record == nullptr) return;
    try {
        void* appContext;
        Callback callback;
        {
            std::lock_guard<std::mutex> lock(self->m_callbackMutex);
            appContext = self->m_context;
            callback = self->m_callback;
        }
        if (callback == nullptr) return;
        const std::string text = recordText(*record);
        callback(appContext, state, text.c_str());
    } catch (...) {
        // Nothing may be thrown into the library's thread.
    }
}
