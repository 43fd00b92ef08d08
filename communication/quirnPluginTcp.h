// TCP/IP transport: the client plug-in, the listener for readers that connect
// to the host, and the text of the last socket error.
#ifndef QUIRN_PLUGIN_TCP_H
#define QUIRN_PLUGIN_TCP_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "quirnCore.h"
#include "zkDescriptor.h"
#include "zkFrameSplitter.h"
#include "zkSocket.h"
#include "zkWakeEvent.h"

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
    static constexpr uint32_t kReadChunk = 32768;  // the most one read takes from the socket

    explicit QuirnPluginTcp(QuirnStack* stack);
    // For a connection that a listener has accepted; pliAccept sets it up.
    QuirnPluginTcp(QuirnStack* stack, ZkDescriptor accepted, const sockaddr_storage& peer);
    ~QuirnPluginTcp() override;

    const char* pliErrorText(int32_t code) override;
    const char* pliLibraryVersion() override;
    int32_t pliConnect(const char* connector) override;
    int32_t pliAccept() override;
    int32_t pliDisconnect(int32_t port) override;
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    // Collects one whole frame, waiting at most the receive window. Bytes of
    // a frame that is not complete by then are kept for the next call.
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;
    int32_t pliReceiveWithin(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) override;
    bool pliReceivesWithin() const override { return true; }
    // A frame already collected or completed by what the socket holds now.
    int32_t pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) override;
    // As pliReceivePending: the bytes of an incomplete frame are kept, since
    // on a line in step they are the head of something still arriving (a
    // reader request above all); they go only when pliHeldIsStale asks.
    int32_t pliReceiveLeftover(int32_t port, unsigned char* buffer, uint32_t size) override;
    // The bytes of an incomplete frame held now are given up at the next
    // read, up to the first whole frame behind them, unless they may be the
    // head of a reader request (see ZkFrameSplitter::headIsStale).
    void pliHeldIsStale(int32_t port) override;
    QuirnLostAnswers pliLostAnswers(int32_t port) const override;
    // The socket while no byte of a frame is held; bytes held must go stale
    // in time, so then -1 and the caller keeps asking within the window.
    int pliIdleDescriptor(int32_t port) override;
    int32_t pliPutParam(int32_t port, const char* name, const char* value) override;
    int32_t pliGetParam(int32_t port, const char* name, char* buffer, uint32_t size) override;

    static int32_t nextPortHandle();
    // True for the codes of the TCP plug-in and listener (-1522 to -1501).
    static bool isTcpError(int32_t code);
    // "QUIRN.TCP error " + code + ": " + its text, "---" for a code without one.
    static std::string tcpErrorText(int32_t code);

    int descriptor() const { return m_fd.get(); }

private:
    // Connects the socket m_socket has made (timeout 0 or less: blocking);
    // on failure the socket is closed.
    bool connectCreated(int timeoutMs);
    // Tries the addresses in order, the connect timeout spread over them;
    // the first that accepts wins. 0, or -1510 (-1501 when no socket could
    // be made at all).
    int32_t connectToFirstAccepting(const std::vector<sockaddr_storage>& addresses, int timeoutMs);
    bool blockingConnect();
    bool nonblockingConnect(int timeoutMs);
    // Waits for a connect in progress to end (timeout -1: as long as the
    // system's own connect time-out lets it) and reads its outcome.
    bool awaitConnect(int timeoutMs);
    int closeSocket();
    int32_t fail(int32_t code);
    // The next frame from the splitter: its length, or QUIRN_NO_DATA when it
    // is not complete yet. A partial frame that stopped growing is given up
    // only when mayGiveUp is set; one that pliHeldIsStale has marked, always.
    int32_t takeFrame(int32_t port, unsigned char* buffer, uint32_t size, bool mayGiveUp);
    // The next frame from what has arrived, the bytes already waiting in the
    // socket included (read one chunk at a time, only while the frame at the
    // front is incomplete); a partial frame is given up only when nothing
    // more waits. Its length, QUIRN_NO_DATA, or a read's error code.
    int32_t takeArrived(int32_t port, unsigned char* buffer, uint32_t size);
    // One read of what has arrived: 1 bytes taken, 0 none there, or an error code.
    int32_t readChunk(int32_t port);
    // pliReceive with a window of windowMs.
    int32_t receiveFor(int32_t port, unsigned char* buffer, uint32_t size, int windowMs);

    ZkDescriptor m_fd;
    ZkSocket m_socket;  // the peer's address; the descriptor is m_fd
    ZkFrameSplitter m_splitter;
    int m_receiveWindowMs = kReceiveWindowMs;
    std::atomic<bool> m_heldIsStale{false};  // set on a command's thread, read by the receiving one
    std::string m_errorText;
};

// Waits for readers that connect to the host and hands each connection, as a
// connected QuirnPluginTcp, to the stack's reader object.
class QuirnListenerTcp : public QuirnListener {
public:
    explicit QuirnListenerTcp(QuirnStack* stack);
    ~QuirnListenerTcp() override;

    int32_t start(const char* parameter) override;
    void stop() override;

    void setDefaultParam();
    int32_t setKeepAliveOptions(int descriptor);
    int closeListenSocket();

    // The text that describes an accepted peer: "TCP:PeerAddress=" + address
    // + ":PeerPort=" + port, as ZkSocket gives them. An address holding a
    // colon (IPv6) or white space stands in double quotes, so that the text
    // reads back into the same address.
    static std::string peerText(const ZkSocket& peer);

    int32_t m_backlog = 5;
    int32_t m_keepIdle = 1;
    int32_t m_keepCount = 5;
    int32_t m_keepInterval = 1;
    bool m_keepAlive = true;
    ZkSocket m_listenSocket;  // the local address; the descriptor is m_listenFd
    ZkDescriptor m_listenFd;

private:
    // Set by stop() until the next start: ends the wait for a connection at
    // once, so that the waiting thread needs no timeout of its own.
    ZkWakeEvent m_stopWake;

    static void run(QuirnListenerTcp* listener);
    void acceptOne();
};

#endif
