// TCP/IP transport: the client plug-in, the listener for readers that connect
// to the host, and the text of the last socket error.
#ifndef QUIRN_PLUGIN_TCP_H
#define QUIRN_PLUGIN_TCP_H

#include <cstdint>
#include <string>

#include "quirnCore.h"
#include "zkSocket.h"

// Error codes of the TCP plug-in and listener.
enum QuirnTcpError : int32_t {
    QUIRN_TCP_ERR_SOCKET = -1501,
    QUIRN_TCP_ERR_ADDRESS = -1502,
    QUIRN_TCP_ERR_PORT = -1503,
    QUIRN_TCP_ERR_RESOLVE = -1504,
    QUIRN_TCP_ERR_CONNECT = -1510,
    QUIRN_TCP_ERR_BIND = -1511,
    QUIRN_TCP_ERR_LISTEN = -1512,
    QUIRN_TCP_ERR_ACCEPT = -1513,
    QUIRN_TCP_ERR_OPTION = -1515,
    QUIRN_TCP_ERR_TRANSMIT = -1520,
    QUIRN_TCP_ERR_RECEIVE = -1521,
    QUIRN_TCP_ERR_OVERFLOW = -1522,
};

class ZkNatTcp {
public:
    // "NatError=" + errno + " - " + the system's message for it.
    static std::string getErrorText();
};

class QuirnPluginTcp : public QuirnPlugin {
public:
    static constexpr int kReceiveWindowMs = 300;
    static constexpr int kTransmitStallMs = 1000;
    static constexpr int kDefaultPort = 10001;

    explicit QuirnPluginTcp(QuirnStack* stack);
    ~QuirnPluginTcp() override;

    const char* pliErrorText(int32_t code) override;
    const char* pliLibraryVersion() override;
    int32_t pliConnect(const char* connector) override;
    int32_t pliAccept() override;
    int32_t pliDisconnect(int32_t port) override;
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    // Collects one whole frame. Bytes of a frame that is not complete when the
    // receive window ends are kept for the next call, so a frame that arrives
    // slowly in pieces is still received whole.
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;
    int32_t pliPutParam(int32_t port, const char* name, const char* value) override;
    int32_t pliGetParam(int32_t port, const char* name, char* buffer, uint32_t size) override;

    static int32_t nextPortHandle();

    int descriptor() const { return m_socket.m_descriptor; }

private:
    bool blockingConnect();
    bool nonblockingConnect(int timeoutMs);
    int closeSocket();
    int32_t fail(int32_t code);
    void dropPartialFrame();
    // Drops the first byte of a header that can be no frame, so the stream resynchronises.
    void dropFirstByte();

    ZkSocket m_socket;
    ZkProt m_frame;           // partial frame collected so far
    uint32_t m_needed = 3;    // bytes the current frame needs: the header, then its length
    bool m_lengthKnown = false;
    int m_receiveWindowMs = kReceiveWindowMs;
    std::string m_errorText;
};

// Waits for readers that connect to the host and hands each connection to the
// stack's reader object, which carries it on with a QuirnPluginTcp.
class QuirnListenerTcp : public QuirnListener {
public:
    explicit QuirnListenerTcp(QuirnStack* stack);
    ~QuirnListenerTcp() override;

    int32_t start(const char* parameter) override;
    void stop() override;

    void setDefaultParam();
    int32_t setKeepAliveOptions(int descriptor);
    int closeAcceptSocket();
    int closeListenSocket();

    int32_t m_backlog = 5;
    int32_t m_keepIdle = 1;
    int32_t m_keepCount = 5;
    int32_t m_keepInterval = 1;
    bool m_keepAlive = true;
    ZkSocket m_listenSocket;
    ZkSocket m_acceptSocket;  // the connection just accepted, until the hand-over takes it

private:
    static void run(QuirnListenerTcp* listener);
    void acceptOne();
};

#endif
