// Serial transport over the serial device library libzkcom.so: the plug-in
// for host connections and the listener through which a reader on a serial
// port is taken over as a connection made by the reader.
#ifndef QUIRN_PLUGIN_COM_H
#define QUIRN_PLUGIN_COM_H

#include <atomic>
#include <cstdint>
#include <string>

#include "quirnDeviceListener.h"
#include "quirnDevicePlugin.h"

// Plug-in type 1, over its own loader; the library must be 4.0.0 or later.
//
// Connector keys: device (required), busaddress (0 to 255, default 255),
// baud (default 38400), frame (default 8E1), opmode (default RS232).
class QuirnPluginCom : public QuirnDevicePlugin<ZkcomLib> {
public:
    // Read timeout of the port, in milliseconds.
    static constexpr const char* kPortTimeout = "300";

    // For a host connect (pliConnect); pliAccept refuses.
    explicit QuirnPluginCom(QuirnStack* stack);
    // For a connection the serial listener accepted: pliAccept opens the port
    // with the listener's parameter text.
    QuirnPluginCom(QuirnStack* stack, const std::string& acceptParameter);
    // Closes a port that is still open, so that a connection refused after
    // pliAccept does not keep the device.
    ~QuirnPluginCom() override;

    // Connects with the listener's parameter text; -5010 for a plug-in that
    // was not built for an accepted connection.
    int32_t pliAccept() override;
    int32_t pliPutParam(int32_t port, const char* name, const char* value) override;

private:
    int32_t connect(const char* connector) override;
    // No open port: the connection is gone (-5012), which ends the channel threads.
    int32_t checkTransfer() override;
    void portClosed() override { m_port = -1; }

    std::atomic<int32_t> m_port{-1};  // the open port, -1 when none
    const bool m_accepting;
    const std::string m_acceptParameter;
};

// Serial listener. start() takes the stack's connection lock, opens the port
// through a QuirnPluginCom with the listener's parameter text and hands the
// connection over. The listener type stays 0.
class QuirnListenerCom : public QuirnDeviceListener {
public:
    // What the connection is called when it is handed over.
    static constexpr const char* kPeer = "COM from host connection";

    explicit QuirnListenerCom(QuirnStack* stack);
    ~QuirnListenerCom() override;

    // 0 with the connection handed over and the lock held. Otherwise the lock
    // is released (or was never taken) and the result says why: -5009 for a
    // null text or one the serial plug-in cannot use, -5008 when the lock is
    // held by another connection or the stack has nobody to hand over to, the
    // plug-in's code when the port does not open, the hand-over's code when
    // the connection is refused.
    int32_t start(const char* parameter) override;
    // Forgets the parameter text; the port belongs to the plug-in, which
    // closes it when the connection ends.
    void stop() override;

    // The text of a start that handed a connection over; empty otherwise.
    const std::string& parameter() const { return m_parameter; }

private:
    std::string m_parameter;
};

#endif
