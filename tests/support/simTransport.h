// Transport of the simulated reader: listeners (TCP on IPv4 or IPv6, unix
// paths), outgoing connections, adopted descriptors, one serving thread per
// connection, the wake/stop mechanism, and raw writes. It knows nothing of
// frames: what arrives on a connection goes to the Receiver made for it.
#ifndef KELM_SIM_TRANSPORT_H
#define KELM_SIM_TRANSPORT_H

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simTypes.h"

namespace sim {

class Transport;

// One open stream connection. Created by the Transport only.
class Connection {
public:
    Connection(Transport& transport, int fd, Side side);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Side side() const { return side_; }
    // The master side of a pseudo-terminal (Transport::openPty), not a socket.
    bool tty() const { return tty_; }
    // The line settings the host put on the pseudo-terminal; false when this
    // is no pseudo-terminal or it is closed.
    bool lineSettings(LineSettings& seen);
    // A close or stop has been asked for: the connection takes no more input.
    bool closing() const { return closeRequested_; }

    // Writes bytes, preceded by whatever was held back. False when the socket
    // is closed or the write fails.
    bool write(const Bytes& bytes);
    // Bytes the peer has sent that this side has not read yet (a request
    // already on its way while an answer is being written).
    size_t unread();

    // Waits ms milliseconds; false (at once) when the connection is asked to
    // close or the transport to stop meanwhile.
    bool pause(int ms);

    // Exclusive access to the connection's output, for writes of several steps
    // that nothing else may come between.
    class Writer {
    public:
        explicit Writer(Connection& conn);
        bool open() const { return conn_.fd_ >= 0; }
        bool send(const uint8_t* data, size_t n);  // all of it; false when that fails
        Bytes takeHeld();                          // what was held back, now removed
        void hold(Bytes bytes);                    // to go out in front of the next write
        void cut();                                // shuts the socket down; the serving thread closes it

    private:
        Connection& conn_;
        std::lock_guard<std::mutex> lock_;
    };

private:
    friend class Transport;

    // Wakes the serving thread and any blocked write: a socket is shut down,
    // a pseudo-terminal's wake descriptor is made readable. fdMutex_ held.
    void interrupt();

    Transport& transport_;
    std::mutex writeMutex_;  // one writer at a time; the final close also takes it
    std::mutex fdMutex_;     // lets other threads shut the socket down while its owner may close it
    int fd_;                 // changed only by the serving thread, holding both mutexes
    const Side side_;
    Bytes held_;             // writeMutex_
    std::atomic<bool> closeRequested_{false};
    bool closed_ = false;    // Transport::mutex_
    std::thread::id owner_;  // Transport::mutex_: the serving thread
    std::thread thread_;     // connections with a thread of their own (not accepted ones)
    bool tty_ = false;       // a pseudo-terminal's master side
    int wake_ = -1;          // pseudo-terminals: readable once the connection is to close
    int heldSlave_ = -1;     // pseudo-terminals: our own descriptor of the slave side
};

class Transport {
public:
    // Takes the bytes of one connection as they arrive, on its serving thread.
    using Receiver = std::function<void(const uint8_t* data, size_t n)>;
    // Makes the receiver of a new connection, on its serving thread.
    using ReceiverFactory = std::function<Receiver(const std::shared_ptr<Connection>& conn)>;

    explicit Transport(ReceiverFactory factory);  // throws std::system_error
    ~Transport();  // stop()
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Each listener serves one connection at a time on its own thread and
    // accepts the next one after it closes. Both throw std::system_error when
    // the socket cannot be set up, std::logic_error after stop().
    int listenTcp(const std::string& address);  // returns the ephemeral port
    void listenUnix(const std::string& path);   // replaces a stale socket file at path

    // Outgoing connections and adopted descriptors each get a serving thread.
    bool connectTcp(const std::string& address, int port);
    bool connectUnix(const std::string& path);
    // A new pseudo-terminal whose master side is served as a command
    // connection (Side::Accepted); returns the path of its slave side, which
    // the host opens as its serial device. The transport keeps a descriptor of
    // the slave open itself, so that the line stays up (and its settings stay)
    // between the host's opens; closing the connection hangs the line up.
    // Throws std::system_error when no pseudo-terminal can be had.
    std::string openPty();
    // Takes ownership of fd, a connected stream socket, in every case: false,
    // with fd closed, when it is not one, role is not Accepted or Outgoing,
    // or the transport has stopped.
    bool adopt(int fd, Side role);

    // Closes every open connection and returns once they are closed (except
    // a connection whose own serving thread makes the call).
    void closeConnections();

    // ---- a reader that is gone for a while (SimReader::reboot)
    // Closes every listening socket, removing a unix socket's file, and
    // returns once no listener thread uses one any more: from then on a
    // connect to them is refused (TCP) or finds no socket (unix paths).
    // Connections stay open; listeners made meanwhile wait for the end.
    void takeListenersDown();
    // Listens again on the same address and port, or re-creates the socket
    // at the same path, for every listener taken down. False when one of
    // them could not listen again (it then stays closed).
    bool bringListenersUp();
    // Closes every open socket connection; pseudo-terminals stay open. With
    // wait, returns once they are closed (except the caller's own).
    void closeSockets(bool wait);
    // Closes everything and joins every thread. Final; not from a serving thread.
    void stop();

    // The latest open connection of a role (any, for Side::Latest) not asked to close.
    std::shared_ptr<Connection> pick(Side side) const;
    size_t openConnections() const;
    bool waitOpenConnections(size_t n, int timeoutMs) const;  // until exactly n are open

private:
    friend class Connection;
    struct Listener;

    void addListener(int fd, const sockaddr_storage& address, socklen_t len, const std::string& unixPath);
    bool startThreaded(int fd, Side side);
    bool startThreaded(const std::shared_ptr<Connection>& conn);
    void acceptLoop(Listener* listener);
    void serve(const std::shared_ptr<Connection>& conn);
    void closeConn(const std::shared_ptr<Connection>& conn);
    void closeWhere(bool withTty, bool wait);
    // Waits for a connection on the listener's socket: the accepted
    // descriptor, -1 when woken or nothing came, -2 on a fatal error.
    int acceptOne(Listener* listener, int fd);
    bool pause(const Connection& conn, int ms);

    const ReceiverFactory factory_;
    int wakeRead_ = -1;  // readable once stop() has begun; polled by every thread
    int wakeWrite_ = -1;

    mutable std::mutex mutex_;  // everything below
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    bool listenersDown_ = false;  // takeListenersDown until bringListenersUp
    std::vector<std::shared_ptr<Connection>> open_;  // in the order they were opened
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::shared_ptr<Connection>> threaded_;  // connections with their own thread, for joining
};

}  // namespace sim

#endif
