// Serial transport over the serial device library libzkcom.so: the plug-in
// for host connections and the listener through which a reader on a serial
// port is taken over as a connection made by the reader.
#ifndef QUIRN_PLUGIN_COM_H
#define QUIRN_PLUGIN_COM_H

#include <atomic>
#include <cstdint>
#include <string>

#include "quirnCore.h"
#include "zkcomLoader.h"

// Plug-in type 1. Owns its own loader; the library is loaded when the plug-in
// is built, and every operation refuses work with -5021 when it did not load
// and -5022 when it is older than 4.0.0.
//
// Connector keys: device (required), busaddress (0 to 255, default 255),
// baud (default 38400), frame (default 8E1), opmode (default RS232).
class QuirnPluginCom : public QuirnPlugin {
public:
    // Read timeout of the port, in milliseconds.
    static constexpr const char* kPortTimeout = "300";

    explicit QuirnPluginCom(QuirnStack* stack);
    ~QuirnPluginCom() override;

    // For -5022 the loader's version information, for other codes the serial
    // library's text; empty while the library is not loaded.
    const char* pliErrorText(int32_t code) override;
    int32_t pliConnect(const char* connector) override;
    // Connects with the parameter text of the stack's serial listener.
    int32_t pliAccept() override;
    int32_t pliDisconnect(int32_t port) override;
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;
    int32_t pliPutParam(int32_t port, const char* name, const char* value) override;

private:
    int32_t connect(const char* connector);
    // 0 when the library can be used, else -5021 or -5022 (kept as last error).
    int32_t checkLibrary();
    int32_t fail(int32_t code);

    ZkcomLib m_lib;
    std::atomic<int32_t> m_port{-1};  // the open port, -1 when none
    std::string m_errorText;
};

// Serial listener: no waiting of its own. start() takes the stack's connection
// lock and hands the connection over at once, on the calling thread; the
// plug-in then opens the port with the listener's parameter text. The
// listener type stays 0.
class QuirnListenerCom : public QuirnListener {
public:
    static constexpr int kLockWaitMs = 100;

    explicit QuirnListenerCom(QuirnStack* stack);
    ~QuirnListenerCom() override;

    // 0 with the connection live and the lock held; -5008 when the lock is
    // held by another connection or the hand-over failed (lock released);
    // -5009 for a null text.
    int32_t start(const char* parameter) override;
    void stop() override;

    // The text given to start, read by QuirnPluginCom::pliAccept as its connector.
    std::string m_parameter;
};

#endif
