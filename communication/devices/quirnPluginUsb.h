// USB transport over the USB device library libzkusb.so.
#ifndef QUIRN_PLUGIN_USB_H
#define QUIRN_PLUGIN_USB_H

#include <atomic>
#include <chrono>
#include <cstdint>

#include "quirnDevicePlugin.h"

// Plug-in type 2, over its own loader; the library must be 7.1.0 or later.
// The library delivers the reader's interface as a byte stream, which the
// plug-in reassembles into frames with its QuirnProtQueue.
//
// Connector key: deviceid, the reader's device id in hexadecimal (leading
// blanks and a 0x prefix allowed, at most 8 significant digits); without
// digits the device id is 0.
//
// The plug-in holds no lock of its own: the reassembly queue is touched only
// by pliConnect, pliDisconnect, pliReceive, pliReceivePending and
// pliReceiveLeftover, which the
// core never runs at the same time on one plug-in; pliTransmit shares only the
// last error with them.
class QuirnPluginUsb : public QuirnDevicePlugin<ZkusbLib> {
public:
    // Interface of the reader that carries the frames.
    static constexpr const char* kInterfaceName = Library::kInterfaceName;
    // What the plug-in asks of the library for every receive, in milliseconds.
    static constexpr const char* kReceiveTimeout = "300";
    // The same for a look at what has arrived: no wait at all.
    static constexpr const char* kLeftoverTimeout = "0";
    static constexpr int kMaxLeftoverReads = 8;
    // A receive that has read this long without completing a frame reports
    // that nothing arrived, so that a peer trickling bytes that never become a
    // frame cannot keep it reading.
    static constexpr std::chrono::milliseconds kReceiveWindow{300};

    explicit QuirnPluginUsb(QuirnStack* stack);
    ~QuirnPluginUsb() override;

    int32_t pliConnect(const char* connector) override;
    int32_t pliDisconnect(int32_t port) override;
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    // One whole frame: one already complete in the queue first, else read
    // until one is.
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;
    // As pliReceive, reading no longer than timeoutMs when that is shorter
    // than the window (the library's wait cut to it for these reads).
    int32_t pliReceiveBounded(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) override;
    // A frame already complete in the queue, without reading.
    int32_t pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) override;
    // One complete in the queue, else what the device has sent already, read
    // with the library's wait cut to kLeftoverTimeout for these reads;
    // QUIRN_NO_DATA for none and for every failure. Not the pending read:
    // the device's wait also bounds a transmit, which in one-port mode may
    // run meanwhile on another thread.
    int32_t pliReceiveLeftover(int32_t port, unsigned char* buffer, uint32_t size) override;
    // Marks what the queue holds now as stale: the next read gives up the
    // bytes that were held before it, unless they may be the head of a
    // reader request (see ZkFrameSplitter::headIsStale).
    void pliHeldIsStale(int32_t port) override {
        (void)port;
        m_heldIsStale = true;
    }
    QuirnLostAnswers pliLostAnswers(int32_t port) const override {
        (void)port;
        return m_queue.lostAnswers();
    }
    int32_t pliPutParam(int32_t port, const char* name, const char* value) override;
    int32_t pliGetParam(int32_t port, const char* name, char* buffer, uint32_t size) override;

private:
    // The next whole frame from the queue (0 when none), with an error line
    // for bytes dropped in front of it because they start no frame. A
    // partial frame that stopped growing is given up only when mayGiveUp is
    // set: after a read found nothing more, never before the library was read.
    uint32_t takeFrame(int32_t port, unsigned char* buffer, uint32_t size, bool mayGiveUp);
    // pliReceive with its reads ending by window.
    int32_t receiveFor(int32_t port, unsigned char* buffer, uint32_t size, std::chrono::milliseconds window);

    std::atomic<bool> m_heldIsStale{false};
    QuirnProtQueue m_queue;
};

#endif
