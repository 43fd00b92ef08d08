// Bluetooth transport over the Bluetooth device library libzkble.so, for
// Bluetooth LE ("bthle" connectors) and the serial port profile ("bthspp").
#ifndef QUIRN_PLUGIN_BLE_H
#define QUIRN_PLUGIN_BLE_H

#include <cstdint>

#include "quirnDevicePlugin.h"

// Plug-in type 4, over its own loader; the library must be 0.1.0 or later.
// Every operation that reaches the library first refuses with -5021 (not
// loaded) or -5022 (too old), before it looks at its arguments.
//
// Connector: the kind keyword bthle or bthspp (the last one written wins),
// macaddress (required, passed on as written; quote it, since it holds
// colons), secure (bthspp only: exactly "true" for a secure link, any other
// value for a plain one; secure when absent). The library hands out one whole
// frame per receive and waits for it itself; after the connect it is told
// "timeout" = "300". It is told how long the head of a frame waits for its
// tail ("frametimeout"): the receive timeout of the command under way, 5 s
// when none is in force, whatever its receive wait.
class QuirnPluginBle : public QuirnDevicePlugin<ZkbleLib> {
public:
    // The connection's receive wait, and the one for a look at what has
    // arrived: none (the library then reads what the link holds).
    static constexpr const char* kReceiveTimeout = "300";
    static constexpr const char* kPendingTimeout = "0";
    static constexpr int kReceiveTimeoutMs = 300;
    // Connection parameter: how long a frame whose bytes stopped arriving is
    // waited for, in milliseconds.
    static constexpr const char* kHeadLifetime = "frametimeout";

    explicit QuirnPluginBle(QuirnStack* stack);
    ~QuirnPluginBle() override;

    int32_t pliConnect(const char* connector) override;
    int32_t pliDisconnect(int32_t port) override;
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;
    // One receive with the connection's "timeout" cut to kPendingTimeout for
    // that call: a whole frame the library holds or that is on the link
    // already; QUIRN_NO_DATA for none and for every failure.
    int32_t pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) override;
    // As pliReceive, with the connection's "timeout" cut to timeoutMs for
    // that call when it is shorter.
    int32_t pliReceiveBounded(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) override;
    // Tells the library ("resync" = "1") that the bytes of an incomplete
    // frame it holds are left over: its receives give them up as soon as a
    // whole frame follows them. Allowed during a receive.
    void pliHeldIsStale(int32_t port) override;
    // Not offered: -5024 once the library is usable, nothing forwarded.
    int32_t pliPutParam(int32_t port, const char* name, const char* value) override;
    int32_t pliGetParam(int32_t port, const char* name, char* buffer, uint32_t size) override;

private:
    // Tells the library the stack's head lifetime when it changed.
    void tellHeadLifetime(int32_t port);
};

#endif
