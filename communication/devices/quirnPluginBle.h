// Bluetooth transport over the Bluetooth device library libzkble.so, for
// Bluetooth LE ("bthle" connectors) and the serial port profile ("bthspp").
#ifndef QUIRN_PLUGIN_BLE_H
#define QUIRN_PLUGIN_BLE_H

#include <cstdint>

#include "quirnDevicePlugin.h"

// Plug-in type 4 (and 5), over its own loader; the library must be 0.1.0 or
// later. Unlike the others, pliConnect looks at the keyword before the
// version: -5021 when the library did not load, then -5003 for a connector
// that is neither bthle nor bthspp, then -5022 for a library too old.
//
// Connector keys: macaddress (required; quote it, since it holds colons),
// secure (bthspp only; off or 0 for a plain link, default off).
class QuirnPluginBle : public QuirnDevicePlugin<ZkbleLib> {
public:
    explicit QuirnPluginBle(QuirnStack* stack);
    ~QuirnPluginBle() override;

private:
    int32_t connect(const char* connector) override;
};

#endif
