/*
 * Carries the discovery managers' common operation path and the turn-taking of their starts and
 * stops. An operation resets the last error, creates the logger, loads the library or checks its
 * state, and then calls into it. Failures go through failIn, which stores code and text before
 * logging them. m_stateMutex guards the error text and the logger, while the loader and its two
 * flags rely on the calling manager running one operation at a time.
 */
#include "quirnDeviceManager.h"

#include <cctype>
#include <thread>

#include "quirnCore.h"

namespace {
constexpr const char* kNoError = "Ok, no error";
}  // namespace

// Kept per thread, so that a callback running on the library's thread does not mark other threads
// as inside it.
thread_local const QuirnDiscoveryCallback* QuirnDiscoveryCallback::t_calling = nullptr;

bool QuirnDiscoveryOrder::enter() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool fromCallback = m_callback.callingOnThisThread();
    // A caller inside the callback also wakes once the holder waits in the library: the holder
    // needs that callback to return, so waiting for its turn would deadlock.
    m_changed.wait(lock, [&] { return !m_busy || (fromCallback && m_awaitingLibrary); });
    // Tested again because the holder may have left meanwhile; then even a call from inside the
    // callback takes the turn.
    if (m_busy) return false;
    m_busy = true;
    return true;
}

void QuirnDiscoveryOrder::leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_busy = false;
    m_changed.notify_all();
}

void QuirnDiscoveryOrder::awaitLibrary(bool waiting) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_awaitingLibrary = waiting;
    // Wakes a call from inside the callback that blocked in enter() before the flag was set.
    m_changed.notify_all();
}

// The frame's own lines name the manager's class, not this template.
#define FRAME_LOG(function, message) \
    QUIRN_MANAGER_LINE_(this, std::string(Texts::kClassName) + "::" function, false, message)
#define FRAME_ERROR(function, message) \
    QUIRN_MANAGER_LINE_(this, std::string(Texts::kClassName) + "::" function, true, message)

template <typename Loader>
QuirnDeviceManager<Loader>::QuirnDeviceManager() : m_lastErrorText(kNoError) {}

template <typename Loader>
QuirnDeviceManager<Loader>::~QuirnDeviceManager() {
    try {
        unloadLibrary();
        deleteLogger();
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

template <typename Loader>
std::string QuirnDeviceManager<Loader>::lastErrorText() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_lastErrorText;
}

template <typename Loader>
void QuirnDeviceManager<Loader>::createLogger() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_logger) {
        m_logger.reset(new QuirnLogger(0));
        // Published only once the logger is complete, since log() reads it without the mutex.
        m_log = m_logger.get();
    }
}

template <typename Loader>
void QuirnDeviceManager<Loader>::deleteLogger() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_log = nullptr;
    m_logger.reset();
}

template <typename Loader>
void QuirnDeviceManager<Loader>::writeLine(const std::string& function, int line, bool error,
                                           const std::string& message) {
    QuirnLogger* logger = log();
    if (logger == nullptr) return;
    std::ostringstream header;
    header << Texts::kComponent << " TID=" << std::this_thread::get_id() << ' ' << function << ':' << line;
    if (error) header << " ERROR";
    logger->writeLogMessage(logger->currentLogTime(), header.str(), message);
}

template <typename Loader>
void QuirnDeviceManager<Loader>::storeError(int32_t code, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_lastError = code;
    m_lastErrorText = text;
}

template <typename Loader>
void QuirnDeviceManager<Loader>::resetLastError() {
    storeError(0, kNoError);
}

template <typename Loader>
std::string QuirnDeviceManager<Loader>::pliGetErrorText(int32_t code) {
    if (m_libraryLoaded) return QuirnDeviceLibrary<Loader>::text(*m_lib, code);
    // Code -7 in the serial manager, for example, gives "COM manager plugin error -7".
    return Texts::kFallbackText + std::to_string(code);
}

template <typename Loader>
int32_t QuirnDeviceManager<Loader>::setLastError(int32_t code) {
    // -5022 also lies in the range tested next, so it must come first to get the loader's version
    // text.
    if (code == QUIRN_ERR_PLUGIN_VERSION) {
        if (m_lib) {
            storeError(code, m_lib->versionInfo());
        } else {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_lastError = code;
        }
    } else if (code >= -5999 && code <= -5000) {
        storeError(code, Quirn::errorText(code));
    } else {
        storeError(code, pliGetErrorText(code));
    }
    return code;
}

template <typename Loader>
int32_t QuirnDeviceManager<Loader>::failIn(const char* signature, int line, int32_t code) {
    setLastError(code);
    QuirnLogger* logger = log();
    if (logger != nullptr && logger->isLogErrorOn(Texts::kLogBit)) {
        try {
            writeLine(ZkLoggerBase::classFunction(signature), line, true, lastErrorText());
        } catch (...) {
        }
    }
    return code;
}

template <typename Loader>
const char* QuirnDeviceManager<Loader>::pliGetLibraryVersion() const {
    if (!m_libraryLoaded) return "";
    const char* text = m_lib->m_functions.versionText();
    // A null answer becomes an empty text, so the caller never receives null.
    return text != nullptr ? text : "";
}

template <typename Loader>
int32_t QuirnDeviceManager<Loader>::checkLibraryState() const {
    if (!m_libraryLoaded) return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    if (!m_versionMatching) return QUIRN_ERR_PLUGIN_VERSION;
    return 0;
}

template <typename Loader>
int32_t QuirnDeviceManager<Loader>::loadLibrary() {
    // The loader object itself records the attempt: it stays after a failed load, so later calls
    // report -5021 instead of trying again.
    if (m_lib) return checkLibraryState();
    FRAME_LOG("loadLibrary", " QUIRN Version: " << Quirn::versionText() << Texts::kLoadMessage);
    m_lib.reset(new Loader());
    m_libraryLoaded = m_lib->load();
    if (!m_libraryLoaded) {
        FRAME_ERROR("loadLibrary", QuirnDeviceLibrary<Loader>::kLoadFailed << m_lib->m_failingStep);
        return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    }
    m_versionMatching = m_lib->isVersionMatching();
    if (m_versionMatching) {
        FRAME_LOG("loadLibrary", m_lib->versionInfo());
        return 0;
    }
    // Only the text changes here; the code follows when the calling operation passes the returned
    // -5022 to failIn.
    storeError(m_lastError.load(), m_lib->versionInfo());
    FRAME_ERROR("loadLibrary", lastErrorText());
    return QUIRN_ERR_PLUGIN_VERSION;
}

template <typename Loader>
void QuirnDeviceManager<Loader>::unloadLibrary() {
    m_lib.reset();
    m_libraryLoaded = false;
    m_versionMatching = false;
}

// The member bodies are visible only here, so a manager built on another loader needs its own line
// or it will not link.
template class QuirnDeviceManager<ZkcomLib>;
template class QuirnDeviceManager<ZkusbLib>;
template class QuirnDeviceManager<ZkbleLib>;
template class QuirnDeviceManager<ZkudpManagerLib>;
