// Customer transport plug-in (type 10): reaches the reader through a shared
// library that the customer supplies and names in the connector's "libname"
// entry. The library's interface is in quirnPli.h.
#ifndef QUIRN_PLUGIN_CUST_H
#define QUIRN_PLUGIN_CUST_H

#include <cstdint>

#include "quirnCore.h"
#include "quirnPli.h"

// The opened customer library and its eight functions. All null after
// construction and after unload.
class ZkCustPliLib {
public:
    ZkCustPliLib() { init(); }
    ~ZkCustPliLib() { unload(); }
    ZkCustPliLib(const ZkCustPliLib&) = delete;
    ZkCustPliLib& operator=(const ZkCustPliLib&) = delete;

    // Handle and functions null; does not close an open library.
    void init();
    // Opens the library (path passed to the loader unchanged) and looks up all
    // eight functions, also after a missing one; true when all were found. A
    // library that opened but lacks a function stays open until unload.
    bool load(const char* path);
    // All eight functions present; the handle takes no part.
    bool isValid() const;
    // Closes an open library and resets the holder; nothing when none is open.
    void unload();

    void* m_handle;
    QUIRN_PLI_GetVersion_Fn m_getVersion;
    QUIRN_PLI_GetErrorText_Fn m_getErrorText;
    QUIRN_PLI_Connect_Fn m_connect;
    QUIRN_PLI_Disconnect_Fn m_disconnect;
    QUIRN_PLI_Transmit_Fn m_transmit;
    QUIRN_PLI_Receive_Fn m_receive;
    QUIRN_PLI_PutPortParameter_Fn m_putPortParameter;
    QUIRN_PLI_GetPortParameter_Fn m_getPortParameter;
};

// One connection of one stack over a customer library. The library is opened
// by pliConnect and closed when the plug-in is destroyed; pliDisconnect leaves
// it open, so its error texts stay readable until then.
class QuirnPluginCust : public QuirnPlugin {
public:
    explicit QuirnPluginCust(QuirnStack* stack);
    ~QuirnPluginCust() override;

    // The library's text for the code, or an empty text while it is not loaded.
    const char* pliErrorText(int32_t code) override;
    // The library's version text, or an empty text while it is not loaded.
    const char* pliLibraryVersion() override;
    // Loads the library named by "libname" and hands it the whole connector
    // text. A port handle, -5003 without "libname", -5021 when the library
    // does not load, or the library's negative code.
    int32_t pliConnect(const char* connector) override;
    // 0 for any non-negative answer of the library, or a negative code.
    int32_t pliDisconnect(int32_t port) override;
    // The library's result unchanged (also kept as the last error value).
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    // Length of one whole frame, QUIRN_NO_DATA for the library's "nothing yet",
    // or a negative code.
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;
    // -5024 while loaded (the library is not asked), else -5021.
    int32_t pliPutParam(int32_t port, const char* name, const char* value) override;
    int32_t pliGetParam(int32_t port, const char* name, char* buffer, uint32_t size) override;

    ZkCustPliLib m_lib;
};

#endif
