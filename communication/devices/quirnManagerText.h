// Error texts of the discovery managers, shared by all four.
#ifndef QUIRN_MANAGER_TEXT_H
#define QUIRN_MANAGER_TEXT_H

#include <cstdint>
#include <string>

#include "quirnCore.h"

// The communication library's own text for its codes (except -5022), the
// device library's version text for -5022, and the device library's own text
// for any other code while it is loaded.
template <typename Lib, typename LibraryText>
std::string quirnManagerErrorText(int32_t code, Lib* lib, LibraryText libraryText) {
    const bool ownCode = code >= -5999 && code <= -5000 && code != QUIRN_ERR_PLUGIN_VERSION;
    if (ownCode || lib == nullptr || !lib->isValid()) return Quirn::errorText(code);
    if (code == QUIRN_ERR_PLUGIN_VERSION) return lib->versionInfo();
    return libraryText(code);
}

// Text of a device library that writes it into a buffer of the given size.
template <typename GetText>
std::string quirnBufferedErrorText(GetText getText, int32_t code, size_t size) {
    std::string buffer(size, '\0');
    getText(code, &buffer[0]);
    buffer.resize(buffer.find('\0') == std::string::npos ? size - 1 : buffer.find('\0'));
    return buffer;
}

#endif
