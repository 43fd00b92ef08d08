// What the device plug-ins and discovery managers need to know of each device
// library beyond its loader: the name in the line that reports a failed load,
// and how the library gives its own text for one of its codes.
#ifndef QUIRN_DEVICE_LIBRARY_H
#define QUIRN_DEVICE_LIBRARY_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "zkbleLoader.h"
#include "zkcomLoader.h"
#include "zkgadgetLoader.h"
#include "zkudpLoader.h"
#include "zkusbLoader.h"

// Text of a library that writes it into a zeroed buffer of the given size; cut
// to size - 1 characters when the library leaves no terminating zero.
std::string quirnBufferedLibraryText(int (*getText)(int, char*), int32_t code, std::size_t size);
// Text of a library that returns a pointer to it; empty for a null pointer.
std::string quirnPointedLibraryText(const char* (*getText)(int), int32_t code);

// One specialisation per loader:
//   kLoadFailed             start of the error line of a failed load
//   text(loader, code)      the library's text for code (the library must be loaded)
template <typename Loader>
struct QuirnDeviceLibrary;

template <>
struct QuirnDeviceLibrary<ZkcomLib> {
    static constexpr const char* kLoadFailed = "Load ZKCOM failed: ";
    // The library keeps one device-name prefix for the whole process
    // ("PORTPREFIX", set under port 0), which serial detection and every
    // serial connect set. Whoever sets it holds this lock until the call that
    // depends on it has returned, so that another thread's prefix never comes
    // between the two.
    static std::mutex& portPrefixLock() {
        static std::mutex lock;
        return lock;
    }
    static std::string text(ZkcomLib& lib, int32_t code) {
        return quirnBufferedLibraryText(lib.m_functions.ZKCOM_GetErrorText, code, ZKCOM_ERROR_TEXT_SIZE);
    }
};

// The library carries several interfaces of a reader; the frames go through one.
template <>
struct QuirnDeviceLibrary<ZkusbLib> {
    static constexpr const char* kLoadFailed = "Load ZKUSB failed: ";
    static constexpr const char* kInterfaceName = "ARVO-RCI2";
    static constexpr int kNoData = ZKUSB_ERR_NO_DATA;
    static std::string text(ZkusbLib& lib, int32_t code) {
        return quirnBufferedLibraryText(lib.m_functions.ZKUSB_GetErrorText, code, ZKUSB_ERROR_TEXT_SIZE);
    }
    static int transmit(ZkusbLib& lib, int32_t port, const unsigned char* bytes, uint32_t length) {
        return lib.m_functions.ZKUSB_Transmit(port, kInterfaceName, bytes, length);
    }
    static int receive(ZkusbLib& lib, int32_t port, unsigned char* buffer, uint32_t size) {
        return lib.m_functions.ZKUSB_Receive(port, kInterfaceName, buffer, size);
    }
};

template <>
struct QuirnDeviceLibrary<ZkbleLib> {
    static constexpr const char* kLoadFailed = "Load ZKBLE failed: ";
    static std::string text(ZkbleLib& lib, int32_t code) {
        return quirnPointedLibraryText(lib.m_functions.ZKBLE_GetErrorText, code);
    }
};

template <>
struct QuirnDeviceLibrary<ZkgadgetLib> {
    static constexpr const char* kLoadFailed = "Load ZKGADGET failed: ";
    static std::string text(ZkgadgetLib& lib, int32_t code) {
        return quirnPointedLibraryText(lib.m_functions.ZKGADGET_GetErrorText, code);
    }
};

template <>
struct QuirnDeviceLibrary<ZkudpManagerLib> {
    static constexpr const char* kLoadFailed = "Load ZKUDP failed: ";
    static std::string text(ZkudpManagerLib& lib, int32_t code) {
        return quirnBufferedLibraryText(lib.m_functions.ZKUDP_GetErrorText, code, ZKUDP_ERROR_TEXT_SIZE);
    }
};

#endif
