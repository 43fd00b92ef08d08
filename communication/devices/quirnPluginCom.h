// Serial transport over the serial device library libzkcom.so: the plug-in
// for host connections and the listener through which libquirn, on the
// reader's side of a serial line, takes the line over as a connection made
// by the host.
#ifndef QUIRN_PLUGIN_COM_H
#define QUIRN_PLUGIN_COM_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "quirnDeviceListener.h"
#include "quirnDevicePlugin.h"

// Plug-in type 1, over its own loader; the library must be 4.0.0 or later.
//
// Connector keys (any letter case): device (required, a name ending in its
// port number, e.g. /dev/ttyUSB0), busaddress (read as an unsigned number,
// its low 8 bits go into the stack; the text itself to the library; default
// 255), baud (default 38400), frame (default 8E1), opmode (default RS232;
// exactly "RS232" switches RTS and DTR on, any other text goes to the library
// as the port's operating mode).
//
// Every operation that talks to the library first refuses with -5021 (not
// loaded) or -5022 (too old). The plug-in frames nothing: the library hands
// over one whole frame per receive and waits ("TIMEOUT", set to 300 ms) before
// it reports that nothing arrived. The library is told how long the head of a
// frame waits for its tail ("FRAMETIMEOUT"): the receive timeout of the
// command under way, 5 s when none is in force, whatever its receive wait.
class QuirnPluginCom : public QuirnDevicePlugin<ZkcomLib> {
public:
    // Receive wait of the port, in milliseconds.
    static constexpr const char* kPortTimeout = "300";
    // The same for a look at what has arrived: no wait. The library then
    // reads what the line holds and keeps the bytes of an incomplete frame.
    static constexpr const char* kPendingTimeout = "0";
    // Port parameter: how long a frame whose bytes stopped arriving is waited
    // for, in milliseconds.
    static constexpr const char* kHeadLifetime = "FRAMETIMEOUT";
    // Pause after a connect, for the line to settle.
    static constexpr long kSettleNs = 100L * 1000L * 1000L;

    // For a host connect (pliConnect); pliAccept refuses.
    explicit QuirnPluginCom(QuirnStack* stack);
    // For a connection the serial listener accepted: pliAccept opens the port
    // with the listener's parameter text.
    QuirnPluginCom(QuirnStack* stack, const std::string& acceptParameter);
    // Closes the port of the last connect when it is still open, so that a
    // connection refused after pliAccept does not keep the device.
    ~QuirnPluginCom() override;

    // The port handle, or -5003 for a connector without a usable device, or
    // the library's code; a port opened before a refused step is closed again.
    int32_t pliConnect(const char* connector) override;
    // Connects with the listener's parameter text; -5010 for a plug-in that
    // was not built for an accepted connection.
    int32_t pliAccept() override;
    int32_t pliDisconnect(int32_t port) override;
    // On a connection taken over from the listener, -5012 once the listener
    // has stopped (the stack's accepted type is no longer serial).
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;
    // One receive with the port's wait cut to kPendingTimeout for that call:
    // a whole frame the library holds or that is on the line already;
    // QUIRN_NO_DATA for none and for every failure (the next receive reports
    // those).
    int32_t pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) override;
    // As pliReceive, with the port's wait cut to timeoutMs for that call
    // when it is shorter (restored after, as for a pending read).
    int32_t pliReceiveBounded(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) override;
    // Tells the library (port command "RESYNC") that the bytes of an
    // incomplete frame it holds are left over: its receives give them up
    // as soon as a whole frame follows them. Allowed during a receive.
    void pliHeldIsStale(int32_t port) override;
    int32_t pliPutParam(int32_t port, const char* name, const char* value) override;
    // Reading port parameters is not offered: -5024.
    int32_t pliGetParam(int32_t port, const char* name, char* buffer, uint32_t size) override;

    // Splits a device name into its prefix and port number (/dev/ttyUSB0:
    // /dev/ttyUSB and 0) and tells the library the prefix; false for a name
    // without digits or with anything after them. The prefix is the
    // process's: a caller that relies on it holds
    // QuirnDeviceLibrary<ZkcomLib>::portPrefixLock() until it is done.
    bool setDevice(const std::string& device);
    // The whole name of the last device that setDevice accepted.
    const std::string& deviceName() const { return m_deviceName; }
    bool listenerAccepted() const { return m_listenerAccepted.load(); }

private:
    // The port's receive wait, restored after each pending read: kPortTimeout
    // from the connect, or what the application set as "TIMEOUT" since.
    std::string portTimeout();
    // Tells the library the stack's head lifetime when it changed.
    void tellHeadLifetime(int32_t port);
    std::mutex m_timeoutMutex;
    std::string m_portTimeout = kPortTimeout;
    // -5012 for a taken-over connection whose listener has stopped, else 0.
    bool listenerGone() const;

    std::string m_deviceName;
    std::atomic<bool> m_listenerAccepted{false};
    std::atomic<int32_t> m_port{-1};  // the port of the last connect, -1 when closed
    const bool m_accepting;
    const std::string m_acceptParameter;
};

// Serial listener. A serial line has no connection set-up: start() claims the
// stack's connection lock (waiting at most 100 ms), opens the port through a
// QuirnPluginCom with the listener's parameter text and hands the connection
// over at once, on the calling thread. The listener type stays 0.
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
    // Sets the stack's accepted type back to 0, from when on the taken-over
    // plug-in answers -5012 and its connection ends; forgets the text. The
    // port belongs to the plug-in, which closes it when the connection ends.
    void stop() override;

    // The text of the last start; emptied when the connection it opened was
    // refused, and by stop().
    const std::string& parameter() const { return m_parameter; }

private:
    std::string m_parameter;
};

#endif
