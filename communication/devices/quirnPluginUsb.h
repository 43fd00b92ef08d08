// USB transport over the USB device library libzkusb.so.
#ifndef QUIRN_PLUGIN_USB_H
#define QUIRN_PLUGIN_USB_H

#include <cstdint>

#include "quirnDevicePlugin.h"

// Plug-in type 2, over its own loader; the library must be 7.1.0 or later.
// It delivers a byte stream, which the plug-in reassembles into frames with
// its QuirnProtQueue.
//
// Connector keys: deviceid (required; the reader's device id in hex, 1 to 8 digits).
class QuirnPluginUsb : public QuirnDevicePlugin<ZkusbLib> {
public:
    // Interface of the reader that carries the frames.
    static constexpr const char* kInterfaceName = Library::kInterfaceName;

    explicit QuirnPluginUsb(QuirnStack* stack);
    ~QuirnPluginUsb() override;

    // One whole frame from the queue, receiving more bytes while none is complete.
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;

private:
    int32_t connect(const char* connector) override;
    // Bytes of an ended connection must never start a later one's first frame.
    void portClosed() override { m_queue.clear(); }

    QuirnProtQueue m_queue;
};

#endif
