// USB-gadget transport: the reader side of a USB connection in which the host
// is the USB device, over the process-wide loader g_zkgadgetLib of the gadget
// device library libzkgadget.so. A gadget connection exists only through the
// listener: QuirnListenerGadget starts the gadget and hands it over, and
// QuirnPluginGadget::pliAccept takes it over.
#ifndef QUIRN_PLUGIN_GADGET_H
#define QUIRN_PLUGIN_GADGET_H

#include <atomic>
#include <cstdint>
#include <string>

#include "quirnCore.h"
#include "zkgadgetLoader.h"

// Plug-in type 20. Loads nothing itself; takes over the listener's library
// state (loaded, version accepted) and port handle in pliAccept.
class QuirnPluginGadget : public QuirnPlugin {
public:
    explicit QuirnPluginGadget(QuirnStack* stack);
    ~QuirnPluginGadget() override;

    // For -5022 the loader's version information, for other codes the gadget
    // library's text; empty while the library is not loaded.
    const char* pliErrorText(int32_t code) override;
    // No host connect: -5024.
    int32_t pliConnect(const char* connector) override;
    int32_t pliAccept() override;
    // Nothing to close (the listener stops the gadget): -5024.
    int32_t pliDisconnect(int32_t port) override;
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;

private:
    int32_t checkConnection();
    int32_t fail(int32_t code);

    std::atomic<int32_t> m_port{-1};  // taken over from the listener; -1 before
    std::string m_errorText;
};

// Listener type 20. start() starts the gadget and hands the connection over at
// once, on the calling thread.
//
// Parameter text: the keyword gadget, then colon-separated entries whose tags
// are matched without regard to case: usbcontroller and deviceid (required),
// identification, family, manufacturer, readertype, interface, productid,
// pcsc, readertypeid (empty when absent).
class QuirnListenerGadget : public QuirnListener {
public:
    static constexpr int kLockWaitMs = 100;
    static constexpr uint16_t kStartRecordVersion = 0x0110;
    static constexpr uint32_t kGadgetTimeoutMs = 300;

    // Loads the gadget library when it is not valid yet; failures are
    // reported by start().
    explicit QuirnListenerGadget(QuirnStack* stack);
    ~QuirnListenerGadget() override;

    int32_t start(const char* parameter) override;
    void stop() override;

    // The started gadget's handle, -1 when none.
    std::atomic<int32_t> m_portHandle{-1};

private:
    int32_t startGadget(const char* parameter);
};

#endif
