#include "quirnDeviceManager.h"

#include "quirnCore.h"
#include "quirnLogger.h"

namespace {
constexpr const char* kNoError = "Ok, no error";
}  // namespace

template <typename Loader>
QuirnDeviceManager<Loader>::QuirnDeviceManager(uint32_t logCondition)
    : m_logCondition(logCondition), m_lastErrorText(kNoError) {}

template <typename Loader>
QuirnDeviceManager<Loader>::~QuirnDeviceManager() = default;

template <typename Loader>
std::string QuirnDeviceManager<Loader>::lastErrorText() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_lastErrorText;
}

template <typename Loader>
QuirnLogger* QuirnDeviceManager<Loader>::logger() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_logger) {
        m_logger.reset(new QuirnLogger(0));
        m_log = m_logger.get();
    }
    return m_logger.get();
}

template <typename Loader>
void QuirnDeviceManager<Loader>::resetError() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_lastError = 0;
    m_lastErrorText = kNoError;
}

template <typename Loader>
int32_t QuirnDeviceManager<Loader>::fail(int32_t code) {
    const bool ownCode = code >= -5999 && code <= -5000 && code != QUIRN_ERR_PLUGIN_VERSION;
    std::string text;
    if (ownCode || !m_lib || !m_lib->isValid())
        text = Quirn::errorText(code);
    else if (code == QUIRN_ERR_PLUGIN_VERSION)
        text = m_lib->versionInfo();
    else
        text = QuirnDeviceLibrary<Loader>::text(*m_lib, code);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_lastError = code;
        m_lastErrorText = text;
    }
    QUIRN_LOG_ERROR(log(), m_logCondition, text);
    return code;
}

template <typename Loader>
int32_t QuirnDeviceManager<Loader>::useLibrary(bool load) {
    if (load) {
        if (!m_lib) m_lib.reset(new Loader());
        if (!m_lib->isValid() && !m_lib->load())
            QUIRN_LOG_ERROR(log(), m_logCondition, QuirnDeviceLibrary<Loader>::kLoadFailed << m_lib->versionInfo());
    }
    if (!m_lib || !m_lib->isValid()) return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    if (!m_lib->isVersionMatching()) return QUIRN_ERR_PLUGIN_VERSION;
    return 0;
}

template class QuirnDeviceManager<ZkcomLib>;
template class QuirnDeviceManager<ZkusbLib>;
template class QuirnDeviceManager<ZkbleLib>;
template class QuirnDeviceManager<ZkudpManagerLib>;
