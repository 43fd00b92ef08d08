// USB-gadget transport: the reader side of a USB connection in which the host
// is the USB device, over the process-wide loader g_zkgadgetLib of the gadget
// device library libzkgadget.so. A gadget connection exists only through the
// listener.
#ifndef QUIRN_PLUGIN_GADGET_H
#define QUIRN_PLUGIN_GADGET_H

#include <atomic>
#include <cstdint>

#include "quirnDeviceListener.h"
#include "quirnDevicePlugin.h"

class QuirnListenerGadget;

// Plug-in type 20. Loads nothing itself; takes over the listener's library
// state (loaded, version accepted) and port handle in pliAccept. Its
// disconnect closes nothing (the listener stops the gadget) and answers -5024.
class QuirnPluginGadget : public QuirnDevicePlugin<ZkgadgetLib> {
public:
    // Without a started gadget: pliAccept refuses.
    explicit QuirnPluginGadget(QuirnStack* stack);
    // For the gadget that listener started (its library state and port handle now).
    QuirnPluginGadget(QuirnStack* stack, const QuirnListenerGadget& listener);
    ~QuirnPluginGadget() override;

    // Takes the gadget over: its port handle, or -5010 for a plug-in that was
    // not built for a started gadget.
    int32_t pliAccept() override;

private:
    // No host connect: -5024.
    int32_t connect(const char* connector) override;
    // No gadget taken over, or the connection has ended: the peer is gone
    // (-5012). Checked before the library, whose state is only known after
    // pliAccept.
    int32_t checkTransfer() override;
    void portClosed() override { m_port = -1; }

    const bool m_offered;  // built for a started gadget
    const bool m_offeredLoaded;
    const bool m_offeredAccepted;
    const int32_t m_offeredPort;
    std::atomic<int32_t> m_port{-1};  // taken over in pliAccept; -1 before and after the connection
};

// Listener type 20. start() starts the gadget, builds a QuirnPluginGadget for
// it and hands the connection over.
//
// Parameter text: the keyword gadget, then colon-separated entries whose tags
// are matched without regard to case: usbcontroller and deviceid (required),
// identification, family, manufacturer, readertype, interface, productid,
// pcsc, readertypeid (empty when absent).
class QuirnListenerGadget : public QuirnDeviceListener {
public:
    static constexpr uint16_t kStartRecordVersion = 0x0110;
    static constexpr uint32_t kGadgetTimeoutMs = 300;
    static constexpr const char* kPeer = "USB from host connection";

    // Loads the gadget library when it is not valid yet; failures are
    // reported by start().
    explicit QuirnListenerGadget(QuirnStack* stack);
    // Stops a started gadget.
    ~QuirnListenerGadget() override;

    // 0 with the connection handed over and the lock held. Otherwise nothing
    // stays started and the lock is free again: -5009 for a null text or one
    // without usbcontroller or deviceid, -5008 when the lock is held by
    // another connection or the stack has nobody to hand over to, -5021 or
    // -5022 for the library, the library's code when the gadget does not
    // start, the hand-over's code when the connection is refused.
    int32_t start(const char* parameter) override;
    void stop() override;

    // The started gadget's handle, -1 when none.
    std::atomic<int32_t> m_portHandle{-1};

private:
    int32_t startGadget(const char* parameter);
};

#endif
