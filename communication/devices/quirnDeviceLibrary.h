// What the device plug-ins and discovery managers need to know of each device
// library beyond its loader: the name in the line that reports a failed load,
// and how the library gives its own text for one of its codes.
#ifndef QUIRN_DEVICE_LIBRARY_H
#define QUIRN_DEVICE_LIBRARY_H

#include <cstddef>
#include <cstdint>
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
//   kLoadFailed             start of the error line of a failed load or a too old library
//   text(loader, code)      the library's text for code
// and for the libraries that carry connections:
//   kName                   what the plug-in's log lines call the connection
//   transmit(loader, port, bytes, length), receive(loader, port, buffer, size)
//                           one whole frame; receive answers 0 or kNoData for nothing yet
//   kCloses, close(loader, port)
//                           whether the library ends a connection, and how
// The library must be loaded for all but kLoadFailed and kName.
template <typename Loader>
struct QuirnDeviceLibrary;

template <>
struct QuirnDeviceLibrary<ZkcomLib> {
    static constexpr const char* kLoadFailed = "Load ZKCOM failed: ";
    static constexpr const char* kName = "COM";
    static constexpr int kNoData = ZKCOM_ERR_NO_DATA;
    static std::string text(ZkcomLib& lib, int32_t code) {
        return quirnBufferedLibraryText(lib.m_functions.ZKCOM_GetErrorText, code, ZKCOM_ERROR_TEXT_SIZE);
    }
    static int transmit(ZkcomLib& lib, int32_t port, const unsigned char* bytes, uint32_t length) {
        return lib.m_functions.ZKCOM_Transmit(port, bytes, length);
    }
    static int receive(ZkcomLib& lib, int32_t port, unsigned char* buffer, uint32_t size) {
        return lib.m_functions.ZKCOM_Receive(port, buffer, size);
    }
    static constexpr bool kCloses = true;
    static int close(ZkcomLib& lib, int32_t port) { return lib.m_functions.ZKCOM_ClosePort(port); }
};

// The library carries several interfaces of a reader; the frames go through one.
template <>
struct QuirnDeviceLibrary<ZkusbLib> {
    static constexpr const char* kLoadFailed = "Load ZKUSB failed: ";
    static constexpr const char* kName = "USB";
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
    static constexpr bool kCloses = true;
    static int close(ZkusbLib& lib, int32_t port) { return lib.m_functions.ZKUSB_CloseDevice(port); }
};

template <>
struct QuirnDeviceLibrary<ZkbleLib> {
    static constexpr const char* kLoadFailed = "Load ZKBLE failed: ";
    static constexpr const char* kName = "Bluetooth";
    static constexpr int kNoData = 0;
    static std::string text(ZkbleLib& lib, int32_t code) {
        return quirnPointedLibraryText(lib.m_functions.ZKBLE_GetErrorText, code);
    }
    static int transmit(ZkbleLib& lib, int32_t port, const unsigned char* bytes, uint32_t length) {
        return lib.m_functions.ZKBLE_Transmit(port, bytes, length);
    }
    static int receive(ZkbleLib& lib, int32_t port, unsigned char* buffer, uint32_t size) {
        return lib.m_functions.ZKBLE_Receive(port, buffer, size);
    }
    static constexpr bool kCloses = true;
    static int close(ZkbleLib& lib, int32_t port) { return lib.m_functions.ZKBLE_Disconnect(port); }
};

// The gadget's connection ends with the gadget, which its listener stops: no close.
template <>
struct QuirnDeviceLibrary<ZkgadgetLib> {
    static constexpr const char* kLoadFailed = "Load ZKGADGET failed: ";
    static constexpr const char* kName = "GADGET";
    static constexpr int kNoData = 0;
    static constexpr bool kCloses = false;
    static std::string text(ZkgadgetLib& lib, int32_t code) {
        return quirnPointedLibraryText(lib.m_functions.ZKGADGET_GetErrorText, code);
    }
    static int transmit(ZkgadgetLib& lib, int32_t port, const unsigned char* bytes, uint32_t length) {
        return lib.m_functions.ZKGADGET_Transmit(port, bytes, length);
    }
    static int receive(ZkgadgetLib& lib, int32_t port, unsigned char* buffer, uint32_t size) {
        return lib.m_functions.ZKGADGET_Receive(port, buffer, size);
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
