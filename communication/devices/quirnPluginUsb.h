// USB transport over the USB device library libzkusb.so.
#ifndef QUIRN_PLUGIN_USB_H
#define QUIRN_PLUGIN_USB_H

#include <atomic>
#include <cstdint>
#include <string>

#include "quirnCore.h"
#include "zkusbLoader.h"

// Plug-in type 2. Owns its own loader; the library is loaded when the plug-in
// is built, and every operation refuses work with -5021 when it did not load
// and -5022 when it is older than 7.1.0. The library delivers a byte stream,
// which the plug-in reassembles into frames with its QuirnProtQueue.
//
// Connector keys: deviceid (required; the reader's device id in hex, 1 to 8 digits).
class QuirnPluginUsb : public QuirnPlugin {
public:
    // Interface of the reader that carries the frames.
    static constexpr const char* kInterfaceName = "ARVO-RCI2";

    explicit QuirnPluginUsb(QuirnStack* stack);
    ~QuirnPluginUsb() override;

    // For -5022 the loader's version information, for other codes the USB
    // library's text; empty while the library is not loaded.
    const char* pliErrorText(int32_t code) override;
    int32_t pliConnect(const char* connector) override;
    int32_t pliDisconnect(int32_t port) override;
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    // One whole frame from the queue, receiving more bytes while none is complete.
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;

private:
    int32_t connect(const char* connector);
    int32_t checkLibrary();
    int32_t fail(int32_t code);

    ZkusbLib m_lib;
    QuirnProtQueue m_queue;
    std::string m_errorText;
};

#endif
