/*
 * Carries byte streams between a host and the simulated device over TCP, Unix sockets and
 * pseudo-terminals. A served connection belongs to one thread, which polls it, passes what arrives
 * to a receiver from the factory, and is the one that closes its descriptors. A listener's thread
 * serves what it accepts itself; outgoing, adopted and pseudo-terminal connections get threads of
 * their own. Other threads end a connection by setting a flag and then waking its poll. mutex_
 * guards the lists and the state that cv_ announces; where writeMutex_ and fdMutex_ are both
 * needed, writeMutex_ comes first.
 */
#include "simTransport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace sim {

namespace {

// Expects a blocking socket: EAGAIN would count as failure. A send may take only part, so with 10
// bytes and 4 taken the loop goes on with the remaining 6. MSG_NOSIGNAL turns a vanished peer into
// an error return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// All of it to a non-blocking pseudo-terminal master, waiting while the line
// is full; false when the write fails or wake becomes readable.
bool writeAll(int fd, int wake, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w > 0) {
            data += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) return false;
        // wake is only polled, not read, so it stays readable and the serving loop notices it as
        // well.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        // After EINTR both revents are still 0, so the loop simply tries the write again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
        if (fds[1].revents != 0) return false;
    }
    return true;
}

// speed_t constants are codes that need not equal the rate, hence the table: B9600 gives 9600. A
// speed outside it gives 0.
int baudOf(speed_t speed) {
    static const struct {
        speed_t speed;
        int baud;
    } speeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
                  {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
                  {B921600, 921600}};
    for (const auto& s : speeds)
        if (s.speed == speed) return s.baud;
    return 0;
}

// Small writes leave at once instead of being held back until earlier data is acknowledged.
void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly on unix sockets
}

// Reads errno as it stands on entry, so callers that clean up first save it and put it back before
// calling.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Frees the resolver's list on every way out, a throw included.
struct AddrInfo {
    addrinfo* list = nullptr;
    ~AddrInfo() {
        if (list) ::freeaddrinfo(list);
    }
};

// A connected stream socket, made blocking and close-on-exec like our own.
bool prepareAdopted(int fd) {
    int type = 0;
    socklen_t len = sizeof type;
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    // getpeername fails on a socket that is listening or not connected, which is how those are
    // turned away.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
        return false;
    // O_NONBLOCK has to go because sendAll would take a full send buffer for a broken connection.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) return false;
    const int fdFlags = ::fcntl(fd, F_GETFD);
    if (fdFlags >= 0) ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC);
    noDelay(fd);
    return true;
}

}  // namespace

// ---- one connection ------------------------------------------------------------

Connection::Connection(Transport& transport, int fd, Side side) : transport_(transport), fd_(fd), side_(side) {}

// Held bytes go out ahead of the new ones in a single send: 3 held and 5 new make one of 8. They
// have left held_ by then, so a failed send loses them. On a closed connection nothing is taken.
bool Connection::write(const Bytes& bytes) {
    Writer w(*this);
    if (!w.open()) return false;
    Bytes out = w.takeHeld();
    out.insert(out.end(), bytes.begin(), bytes.end());
    return w.send(out.data(), out.size());
}

bool Connection::pause(int ms) { return transport_.pause(*this, ms); }

// fdMutex_ keeps the descriptor from being closed, and its number reused, during the query. A
// closed connection or a failed query counts as 0.
size_t Connection::unread() {
    std::lock_guard<std::mutex> lock(fdMutex_);
    int n = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
}

// The write lock lasts as long as the Writer, so several sends through one Writer are not mixed
// with those of another thread. A thread that already has a Writer for this connection must not
// create a second one.
Connection::Writer::Writer(Connection& conn) : conn_(conn), lock_(conn.writeMutex_) {}

// fd_ is read here without fdMutex_: closeConn() needs the write lock too, so the descriptor
// cannot go away under a Writer.
bool Connection::Writer::send(const uint8_t* data, size_t n) {
    if (!open()) return false;
    return conn_.tty_ ? writeAll(conn_.fd_, conn_.wake_, data, n) : sendAll(conn_.fd_, data, n);
}

// Call with fdMutex_ held. The descriptor stays open here: shutting a socket down makes its poll
// ready and fails a blocked send, while the number stays taken until closeConn().
void Connection::interrupt() {
    if (fd_ < 0) return;
    if (!tty_) {
        ::shutdown(fd_, SHUT_RDWR);
        return;
    }
    // A terminal cannot be shut down like a socket, so its eventfd is made readable instead;
    // serve() and writeAll() both poll it.
    const uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Returns false and leaves seen untouched for a socket, a closed line or a failed query.
bool Connection::lineSettings(LineSettings& seen) {
    std::lock_guard<std::mutex> lock(fdMutex_);
    termios t{};
    // On the master side this reads the settings of the slave, the host's.
    if (!tty_ || fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return false;
    seen.baud = baudOf(cfgetospeed(&t));
    seen.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    // PARODD is tested first and gives 'O' whether or not PARENB is set; PARENB alone gives 'E',
    // neither gives 'N'.
    seen.parity = (t.c_cflag & PARODD) != 0 ? 'O' : ((t.c_cflag & PARENB) != 0 ? 'E' : 'N');
    return true;
}

// The swap leaves held_ empty, so the same bytes cannot be sent twice.
Bytes Connection::Writer::takeHeld() {
    Bytes held;
    held.swap(conn_.held_);
    return held;
}

// Replaces what was held rather than adding to it; call takeHeld() first to keep earlier bytes.
void Connection::Writer::hold(Bytes bytes) { conn_.held_ = std::move(bytes); }

// The flag is set before the wake-up so that the serving loop finds it when its poll returns.
void Connection::Writer::cut() {
    conn_.closeRequested_ = true;  // the serving loop closes the socket next
    std::lock_guard<std::mutex> lock(conn_.fdMutex_);
    conn_.interrupt();
}

// ---- set-up ----------------------------------------------------------------------

struct Transport::Listener {
    int fd = -1;  // -1 while taken down; changed under Transport::mutex_
    // Empty for TCP; otherwise the file to unlink whenever the socket is closed.
    std::string unixPath;
    sockaddr_storage address{};  // where it listens, the port as bound
    socklen_t addressLen = 0;
    int wake = -1;         // eventfd: readable once the listener is to be taken down
    bool usingFd = false;  // Transport::mutex_: its thread waits on or accepts from fd
    // Outlives a take-down, waiting in acceptLoop() meanwhile; stop() joins it.
    std::thread thread;
};

namespace {

// A non-blocking listening stream socket bound to address; -1 with errno set
// when that fails. A unix socket's stale file at the path is replaced.
int openListening(const sockaddr_storage& address, socklen_t len) {
    const int family = address.ss_family;
    if (family == AF_UNIX) {
        const char* path = reinterpret_cast<const sockaddr_un*>(&address)->sun_path;
        struct stat st{};
        // Only a socket is removed. Any other kind of file stays, and bind then fails on it.
        if (::lstat(path, &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path);
    }
    // Non-blocking because a client may give up between poll and accept, which would otherwise
    // leave the listener thread stuck in accept.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    // Lets bringListenersUp() bind the same port again while old connections from it still linger
    // in TIME_WAIT.
    if (family != AF_UNIX) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), len) != 0 || ::listen(fd, 8) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

// The read end of this pipe is in every poll of acceptOne() and serve(), so one byte from stop()
// reaches all of them.
Transport::Transport(ReceiverFactory factory) : factory_(std::move(factory)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
}

Transport::~Transport() {
    // Joins the threads first, since they poll the pipe that is closed next.
    stop();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// Takes over fd: both failures below close it before throwing.
void Transport::addListener(int fd, const sockaddr_storage& address, socklen_t len, const std::string& unixPath) {
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        fail("listener: eventfd");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        ::close(fd);
        ::close(wake);
        throw std::logic_error("SimReader already stopped");
    }
    listeners_.push_back(std::make_unique<Listener>());
    // The pointer stays valid for the thread: a growing vector moves the unique_ptr, not the
    // Listener, and stop() joins before destroying it.
    Listener* l = listeners_.back().get();
    l->fd = fd;
    l->unixPath = unixPath;
    l->address = address;
    l->addressLen = len;
    l->wake = wake;
    // Started under mutex_, which acceptLoop() takes first, so the thread cannot look at the
    // listener before this function is done with it.
    l->thread = std::thread(&Transport::acceptLoop, this, l);
}

// Asks for port 0, so the system picks a free one, and returns the port it got. Only the first
// address resolved is used.
int Transport::listenTcp(const std::string& address) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    AddrInfo ai;
    if (::getaddrinfo(address.c_str(), "0", &hints, &ai.list) != 0 || !ai.list ||
        ai.list->ai_addrlen > sizeof(sockaddr_storage)) {
        // getaddrinfo reports through its return value, so errno needs a value for fail() to pick
        // up.
        errno = EINVAL;
        fail("listenTcp: cannot resolve " + address);
    }
    sockaddr_storage wanted{};
    std::memcpy(&wanted, ai.list->ai_addr, ai.list->ai_addrlen);
    const int fd = openListening(wanted, ai.list->ai_addrlen);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        errno = e;
        fail("listenTcp " + address);
    }
    const int port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                 : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // Stores the bound address, not the wanted one: if port 0 became 40123, a listener brought up
    // again asks for 40123 and the host finds it where it was.
    addListener(fd, bound, len, "");
    return port;
}

void Transport::listenUnix(const std::string& path) {
    sockaddr_storage address{};
    sockaddr_un& sa = reinterpret_cast<sockaddr_un&>(address);
    // The terminating NUL must fit too: a sun_path of 108 bytes takes at most 107 characters.
    if (path.empty() || path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        fail("listenUnix " + path);
    }
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    const int fd = openListening(address, sizeof sa);
    if (fd < 0) fail("listenUnix " + path);
    addListener(fd, address, sizeof sa, path);
}

bool Transport::startThreaded(int fd, Side side) {
    return startThreaded(std::make_shared<Connection>(*this, fd, side));
}

// Takes over the connection's descriptors; after stop() it closes them and returns false.
bool Transport::startThreaded(const std::shared_ptr<Connection>& conn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        ::close(conn->fd_);
        if (conn->wake_ >= 0) ::close(conn->wake_);
        if (conn->heldSlave_ >= 0) ::close(conn->heldSlave_);
        return false;
    }
    // Join the threads of connections that have ended meanwhile.
    for (auto it = threaded_.begin(); it != threaded_.end();) {
        // Joining under mutex_ cannot deadlock: closed_ is set in closeConn(), the last place
        // where the ending thread needs that mutex.
        if ((*it)->closed_) {
            (*it)->thread_.join();
            it = threaded_.erase(it);
        } else {
            ++it;
        }
    }
    // Even a connection that ends at once cannot leave open_ before it was added, because
    // closeConn() has to wait for mutex_. The lambda's copy keeps the Connection alive while it is
    // served.
    conn->thread_ = std::thread([this, conn] { serve(conn); });
    conn->owner_ = conn->thread_.get_id();
    open_.push_back(conn);
    threaded_.push_back(conn);
    cv_.notify_all();
    return true;
}

// Tries the resolved addresses in order and keeps the first that connects. Also false when the
// transport has been stopped.
bool Transport::connectTcp(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddrInfo ai;
    if (port <= 0 || port > 65535 ||
        ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &ai.list) != 0)
        return false;
    for (addrinfo* a = ai.list; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            noDelay(fd);
            return startThreaded(fd, Side::Outgoing);
        }
        ::close(fd);
    }
    return false;
}

// Reports a bad path by returning false, where listenUnix() throws.
bool Transport::connectUnix(const std::string& path) {
    sockaddr_un sa{};
    if (path.empty() || path.size() >= sizeof sa.sun_path) return false;
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return false;
    }
    return startThreaded(fd, Side::Outgoing);
}

std::string Transport::openPty() {
    // Non-blocking so that writeAll() can wait for room and for the wake-up in the same poll.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0) fail("posix_openpt");
    char path[128];
    int slave = -1;
    int wake = -1;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, path, sizeof path) != 0 ||
        (slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0 ||
        (wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
        const int e = errno;
        if (slave >= 0) ::close(slave);
        ::close(master);
        errno = e;
        fail("openPty");
    }
    // Raw from the start: no echo of what the host writes before it sets the line up.
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    auto conn = std::make_shared<Connection>(*this, master, Side::Accepted);
    conn->tty_ = true;
    conn->wake_ = wake;
    // Keeps one slave end open at all times. Without it, reads on the master fail once the host
    // closes its end, and serve() would end the line instead of waiting for the host to open it
    // again.
    conn->heldSlave_ = slave;
    // startThreaded() has already closed all three descriptors when it returns false.
    if (!startThreaded(conn)) {
        errno = ECANCELED;
        fail("openPty after stop");
    }
    return path;
}

// Takes over fd even on failure. A connection's own side must be Accepted or Outgoing; Latest only
// makes sense as a question to pick().
bool Transport::adopt(int fd, Side role) {
    if (fd < 0) return false;
    if ((role != Side::Accepted && role != Side::Outgoing) || !prepareAdopted(fd)) {
        ::close(fd);
        return false;
    }
    return startThreaded(fd, role);
}

// ---- shutting down -------------------------------------------------------------

void Transport::closeConnections() { closeWhere(true, true); }

void Transport::closeSockets(bool wait) { closeWhere(false, wait); }

// Works on a copy of the list, so a connection opened afterwards is not affected. The shared
// pointers keep the objects valid even if their threads finish first.
void Transport::closeWhere(bool withTty, bool wait) {
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& c : open_)
            if (withTty || !c->tty_) conns.push_back(c);
        // Set under mutex_ because pause() tests the flag under it; otherwise a pause could test,
        // miss the notification and sleep on.
        for (auto& c : conns) c->closeRequested_ = true;
        cv_.notify_all();  // ends pauses
    }
    for (auto& c : conns) {
        std::lock_guard<std::mutex> lock(c->fdMutex_);
        c->interrupt();  // wakes the owner's poll and any blocked send
    }
    if (!wait) return;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto self = std::this_thread::get_id();
    // A receiver may end up here on its own serving thread. Waiting for that connection would
    // never finish, so it is skipped and closes once the receiver returns.
    for (auto& c : conns)
        if (c->owner_ != self) cv_.wait(lock, [&] { return c->closed_; });
}

// Open connections are left alone. A thread busy in serve() has usingFd false, so a receiver can
// call this without waiting for itself.
void Transport::takeListenersDown() {
    std::unique_lock<std::mutex> lock(mutex_);
    listenersDown_ = true;
    const uint64_t one = 1;
    for (auto& l : listeners_)
        while (::write(l->wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    // A listener thread checks listenersDown_ before it uses its socket
    // again, so once none uses one they can all be closed.
    cv_.wait(lock, [&] {
        return stopping_ ||
               std::none_of(listeners_.begin(), listeners_.end(), [](const auto& l) { return l->usingFd; });
    });
    if (stopping_) return;  // stop() closes them
    for (auto& l : listeners_) {
        if (l->fd < 0) continue;
        ::close(l->fd);
        l->fd = -1;
        if (!l->unixPath.empty()) ::unlink(l->unixPath.c_str());
    }
}

bool Transport::bringListenersUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    bool all = true;
    for (auto& l : listeners_) {
        if (l->fd >= 0) continue;
        // Each listener is tried even after another has failed. One that fails keeps fd at -1, its
        // thread goes on waiting, and a later call tries it again.
        l->fd = openListening(l->address, l->addressLen);
        all = all && l->fd >= 0;
    }
    listenersDown_ = false;
    cv_.notify_all();
    return all;
}

// Must not run on a listener or serving thread, which would then join itself. A later call finds
// the lists empty and has nothing more to join.
void Transport::stop() {
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::shared_ptr<Connection>> open, threaded;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) {
            stopping_ = true;
            const char b = 1;
            // The pipe is never read: it stays readable and wakes every poll from now on.
            while (::write(wakeWrite_, &b, 1) < 0 && errno == EINTR) {
            }
        }
        cv_.notify_all();
        // Moved out so that the joins below run without mutex_, which the ending threads need in
        // closeConn(). open_ is only copied, as each connection removes itself from it.
        listeners.swap(listeners_);
        threaded.swap(threaded_);
        open = open_;
    }
    for (auto& c : open) {
        c->closeRequested_ = true;
        std::lock_guard<std::mutex> lock(c->fdMutex_);
        c->interrupt();
    }
    for (auto& l : listeners) {
        // Also waits for the connection this thread is serving, which is why open connections are
        // interrupted first.
        l->thread.join();
        ::close(l->wake);
        if (l->fd < 0) continue;  // taken down: its socket and file are gone already
        ::close(l->fd);
        if (!l->unixPath.empty()) ::unlink(l->unixPath.c_str());
    }
    for (auto& c : threaded) c->thread_.join();
}

void Transport::closeConn(const std::shared_ptr<Connection>& conn) {
    {
        // Waits for a Writer in progress. With both locks held nobody can be using the descriptor
        // when its number becomes free for reuse.
        std::lock_guard<std::mutex> w(conn->writeMutex_);
        std::lock_guard<std::mutex> f(conn->fdMutex_);
        ::close(conn->fd_);
        conn->fd_ = -1;
        conn->held_.clear();
        if (conn->heldSlave_ >= 0) ::close(conn->heldSlave_);  // the line hangs up with the master gone
        conn->heldSlave_ = -1;
        if (conn->wake_ >= 0) ::close(conn->wake_);
        conn->wake_ = -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Set only after the descriptors are closed, so whoever waits for closed_ can rely on that.
    // The other two locks are released before mutex_ is taken.
    conn->closed_ = true;
    open_.erase(std::remove(open_.begin(), open_.end(), conn), open_.end());
    cv_.notify_all();
}

// True when the full time has passed, false when stop() or a request to close this connection cut
// it short.
bool Transport::pause(const Connection& conn, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_ || conn.closeRequested_; });
}

// ---- receiving -------------------------------------------------------------------

int Transport::acceptOne(Listener* l, int fd) {
    // The result is a connected descriptor, -1 for nothing accepted but worth another round, or -2
    // for an error that ends the listener thread.
    pollfd fds[3] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {l->wake, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) return errno == EINTR ? -1 : -2;
    if (fds[2].revents) {
        // Reading resets the eventfd. A wake-up sent while the thread was serving stays pending
        // and costs just one extra round.
        uint64_t count;
        while (::read(l->wake, &count, sizeof count) < 0 && errno == EINTR) {
        }
        return -1;
    }
    if (fds[1].revents || !fds[0].revents) return -1;
    // The accepted socket is blocking although the listener is not, as sendAll() requires.
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) return accepted;
    return (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) ? -1 : -2;
}

void Transport::acceptLoop(Listener* l) {
    for (;;) {
        int fd;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || (!listenersDown_ && l->fd >= 0); });
            if (stopping_) return;
            fd = l->fd;
            l->usingFd = true;
        }
        const int accepted = acceptOne(l, fd);
        std::shared_ptr<Connection> conn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            l->usingFd = false;
            // Comes before open_ grows, yet waiters cannot look until mutex_ is released, so
            // waitOpenConnections() still sees the new connection.
            cv_.notify_all();
            if (stopping_ || accepted == -2) {
                if (accepted >= 0) ::close(accepted);
                return;
            }
            if (accepted < 0) continue;
            // Open before usingFd is seen false, so that a reboot that took
            // the listener down meanwhile closes this connection too.
            noDelay(accepted);
            conn = std::make_shared<Connection>(*this, accepted, Side::Accepted);
            conn->owner_ = std::this_thread::get_id();
            open_.push_back(conn);
        }
        serve(conn);  // one connection at a time: the next is accepted after this one closes
    }
}

void Transport::serve(const std::shared_ptr<Connection>& conn) {
    // The receiver belongs to this connection alone and runs on this thread, so while it works or
    // pauses nothing more is read.
    Receiver receive = factory_(conn);
    uint8_t chunk[4096];
    while (!conn->closeRequested_) {
        // wake_ is polled for terminals only; a socket is woken by its shutdown. fd_ needs no lock
        // here because this same thread closes it.
        pollfd fds[3] = {{conn->fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {conn->wake_, POLLIN, 0}};
        if (::poll(fds, conn->tty_ ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked before the data, so input still waiting at a stop is dropped.
        if (fds[1].revents || (conn->tty_ && fds[2].revents)) break;
        if (!fds[0].revents) continue;
        const ssize_t n =
            conn->tty_ ? ::read(conn->fd_, chunk, sizeof chunk) : ::recv(conn->fd_, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // the host closed the connection, possibly in the middle of a frame
        // Chunks follow what has arrived, not frames: 5000 waiting bytes may come as 4096 and then
        // 904. The buffer is reused, so the receiver must copy what it wants to keep.
        if (receive) receive(chunk, static_cast<size_t>(n));
    }
    closeConn(conn);
}

// ---- sending of our own ----------------------------------------------------------

std::shared_ptr<Connection> Transport::pick(Side side) const {
    // New connections are added at the back, so the reverse walk finds the newest match. One
    // already told to close is passed over; without a match the result is null.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if (!(*it)->closeRequested_ && (side == Side::Latest || (*it)->side_ == side)) return *it;
    return nullptr;
}

// Includes connections told to close until closeConn() removes them.
size_t Transport::openConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
}

// Waits for exactly n, not at least n: with 3 open, waiting for 2 lasts until one closes. False on
// timeout.
bool Transport::waitOpenConnections(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return open_.size() == n; });
}

}  // namespace sim
