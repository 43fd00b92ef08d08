// Bluetooth transport over the Bluetooth device library libzkble.so, for
// Bluetooth LE ("bthle" connectors) and the serial port profile ("bthspp").
#ifndef QUIRN_PLUGIN_BLE_H
#define QUIRN_PLUGIN_BLE_H

#include <cstdint>
#include <string>

#include "quirnCore.h"
#include "zkbleLoader.h"

// Plug-in type 4 (and 5). Owns its own loader; the library is loaded when the
// plug-in is built. pliConnect answers -5021 when it did not load, -5003 for a
// connector that is neither bthle nor bthspp, and -5022 when the library is
// older than 0.1.0; the other operations answer -5021 or -5022 likewise.
//
// Connector keys: macaddress (required; quote it, since it holds colons),
// secure (bthspp only; off or 0 for a plain link, default off).
class QuirnPluginBle : public QuirnPlugin {
public:
    explicit QuirnPluginBle(QuirnStack* stack);
    ~QuirnPluginBle() override;

    // For -5022 the loader's version information, for other codes the
    // Bluetooth library's text; empty while the library is not loaded.
    const char* pliErrorText(int32_t code) override;
    int32_t pliConnect(const char* connector) override;
    int32_t pliDisconnect(int32_t port) override;
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;

private:
    int32_t connect(const char* connector);
    int32_t checkLibrary();
    int32_t fail(int32_t code);

    ZkbleLib m_lib;
    std::string m_errorText;
};

#endif
