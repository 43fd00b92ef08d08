// USB-gadget transport: this device faces a USB host in the USB device role,
// over the process-wide loader g_zkgadgetLib of the gadget device library
// libzkgadget.so. A gadget connection exists only through the listener, which
// starts the gadget and hands the connection over; the plug-in then carries
// the frames.
#ifndef QUIRN_PLUGIN_GADGET_H
#define QUIRN_PLUGIN_GADGET_H

#include <atomic>
#include <cstdint>
#include <string>

#include "quirnDeviceListener.h"
#include "quirnDevicePlugin.h"

class QuirnListenerGadget;

// Plug-in type 20. Loads nothing itself: pliAccept takes the library state
// (loaded, version accepted) over from the stack's gadget listener and returns
// its connection handle, which the core keeps as the port handle. Transmit and
// receive refuse with -5021/-5022 until then, and with -5012 once the stack's
// accepted connection type is no longer 20 (the listener has stopped).
class QuirnPluginGadget : public QuirnDevicePlugin<ZkgadgetLib> {
public:
    explicit QuirnPluginGadget(QuirnStack* stack);
    ~QuirnPluginGadget() override;

    // The gadget listener's connection handle, or -5010 (last error left
    // alone) when the stack has no gadget listener.
    int32_t pliAccept() override;
    // Not offered (-5024), nothing changes: the gadget ends with its listener.
    int32_t pliConnect(const char* connector) override;
    int32_t pliDisconnect(int32_t port) override;
    // One library call with the whole frame; its result, also when not
    // negative, becomes the last error.
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    // One whole frame, QUIRN_NO_DATA when the library found none; a library
    // failure is returned 500 ms after the call.
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;
    // Empty while the library is not loaded; for -5022 the loader's version
    // information, for any other code the library's text.
    const char* pliErrorText(int32_t code) override;
    // The library's version text; empty while it is not loaded.
    const char* pliLibraryVersion() override;

    static constexpr long kReceiveFailurePauseNs = 500L * 1000L * 1000L;

private:
    int32_t connect(const char*) override { return QUIRN_ERR_NOT_IMPLEMENTED; }

    std::string m_text;  // the last text of pliErrorText
};

// Listener type 20. start() starts the gadget with the texts of the parameter
// text and hands the connection over at once, on the calling thread.
//
// Parameter text: the keyword gadget, then colon-separated tag=value entries
// whose tags are matched without regard to case (a tag given twice counts
// with its first value): usbcontroller, readertype, deviceid, family and
// interface are required (an empty value counts), manufacturer,
// identification, productid, pcsc and readertypeid are empty when absent.
class QuirnListenerGadget : public QuirnDeviceListener {
public:
    static constexpr uint16_t kStartRecordVersion = 0x0110;
    static constexpr uint32_t kGadgetTimeoutMs = 300;
    static constexpr const char* kPeer = "USB from host connection";

    // Loads the shared gadget library when it is not valid yet; the outcome
    // is logged here and reported by start().
    explicit QuirnListenerGadget(QuirnStack* stack);
    ~QuirnListenerGadget() override;

    // 0 with the connection handed over and the connection lock held.
    // Otherwise nothing stays started and a lock this call took is free
    // again: -5009 for a null text or one without a required key, -5008 when
    // the stack has nobody to hand over to or the lock stays held by another
    // connection for 100 ms, -5021 or -5022 for the library, the library's
    // code when the gadget does not start, the hand-over's code when the
    // connection is refused.
    int32_t start(const char* parameter) override;
    // With the library usable: stops the gadget (also for the handle -1) and
    // sets the stack's accepted connection type to 0, so that the adopted
    // plug-in answers -5012 from then on. Takes no lock.
    void stop() override;

    // The started gadget's handle, -1 when none.
    std::atomic<int32_t> m_portHandle{-1};

private:
    int32_t startGadget(const char* parameter);
};

#endif
