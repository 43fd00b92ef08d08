/*
 * Loads a device library while its plug-in is being built and turns the outcome, exceptions
 * included, into two flags. checkLibrary maps those flags to an error code that fail keeps, so a
 * derived plug-in calls it before using m_lib. The text functions return an empty string when the
 * library has nothing to give.
 */
#include "quirnDevicePlugin.h"

std::string quirnBufferedLibraryText(int (*getText)(int, char*), int32_t code, std::size_t size) {
    std::string buffer(size, '\0');
    getText(code, &buffer[0]);
    const std::size_t end = buffer.find('\0');
    // Without a terminator the last byte is dropped: size 8 with no zero gives 7 characters, "abc"
    // and a zero give 3.
    buffer.resize(end == std::string::npos ? size - 1 : end);
    return buffer;
}

std::string quirnPointedLibraryText(const char* (*getText)(int), int32_t code) {
    const char* text = getText(code);
    return text != nullptr ? text : "";
}

template <typename Loader>
void quirnLoadDeviceLibrary(Loader& lib, bool keepLoaded, bool& loaded, bool& accepted) {
    loaded = false;
    accepted = false;
    try {
        loaded = (keepLoaded && lib.isValid()) || lib.load();
        // A throw here leaves loaded true and accepted false, so checkLibrary then reports the
        // version error.
        accepted = loaded && lib.isVersionMatching();
    } catch (...) {
        // The flags say what could be settled; every operation reports the rest.
    }
}

template <typename Loader>
QuirnDevicePlugin<Loader>::QuirnDevicePlugin(QuirnStack* stack, int32_t type, uint32_t logCondition)
    : QuirnPlugin(stack), m_logCondition(logCondition) {
    m_type = type;
    try {
        m_ownLib.reset(new Loader());
    } catch (...) {
        return;  // no loader: the flags stay false
    }
    m_lib = m_ownLib.get();
    quirnLoadDeviceLibrary(*m_lib, false, m_libraryLoaded, m_versionAccepted);
}

template <typename Loader>
QuirnDevicePlugin<Loader>::QuirnDevicePlugin(QuirnStack* stack, int32_t type, uint32_t logCondition, Loader& shared)
    : QuirnPlugin(stack), m_lib(&shared), m_logCondition(logCondition) {
    m_type = type;
}

// Frees only m_ownLib; a shared loader stays with its owner and must outlive the plug-in.
template <typename Loader>
QuirnDevicePlugin<Loader>::~QuirnDevicePlugin() = default;

template <typename Loader>
int32_t QuirnDevicePlugin<Loader>::fail(int32_t code) {
    m_lastError = code;
    return code;
}

template <typename Loader>
int32_t QuirnDevicePlugin<Loader>::checkLibrary() {
    // Tested first because m_versionAccepted is false for an unloaded library too.
    if (!m_libraryLoaded) return fail(QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    if (!m_versionAccepted) return fail(QUIRN_ERR_PLUGIN_VERSION);
    return 0;
}

template <typename Loader>
const char* QuirnDevicePlugin<Loader>::pliErrorText(int32_t code) {
    try {
        if (!m_libraryLoaded) {
            m_errorText.clear();
        } else if (code == QUIRN_ERR_PLUGIN_VERSION) {
            m_errorText = m_lib->versionInfo();
        } else {
            m_errorText = QuirnDeviceLibrary<Loader>::text(*m_lib, code);
        }
    } catch (...) {
        m_errorText.clear();
    }
    // The pointer holds only until the next call, which rewrites m_errorText.
    return m_errorText.c_str();
}

template <typename Loader>
const char* QuirnDevicePlugin<Loader>::pliLibraryVersion() {
    if (!m_libraryLoaded || m_lib == nullptr) return "";
    const char* version = m_lib->m_functions.versionText();
    return version != nullptr ? version : "";
}

template <typename Loader>
int32_t QuirnDevicePlugin<Loader>::headLifetimeToTell() {
    const int32_t ms = static_cast<int32_t>(m_stack->headLifetime().count());
    // Storing and comparing in one atomic step lets only one of two threads report a new value:
    // with 0 told, 5000 returns 5000, then 0 until it changes.
    return m_headLifetimeTold.exchange(ms) != ms ? ms : 0;
}

template class QuirnDevicePlugin<ZkcomLib>;
template class QuirnDevicePlugin<ZkusbLib>;
template class QuirnDevicePlugin<ZkbleLib>;
template class QuirnDevicePlugin<ZkgadgetLib>;
template void quirnLoadDeviceLibrary<ZkgadgetLib>(ZkgadgetLib&, bool, bool&, bool&);
