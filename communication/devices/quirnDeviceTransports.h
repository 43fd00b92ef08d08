// The device transports (serial, USB, Bluetooth, USB gadget) as rows of the
// transport table.
#ifndef QUIRN_DEVICE_TRANSPORTS_H
#define QUIRN_DEVICE_TRANSPORTS_H

class QuirnDeviceTransports {
public:
    // Adds the rows "com", "usb", "bthle", "bthspp" and "gadget"; calling it
    // again changes nothing.
    static void registerAll();
};

#endif
