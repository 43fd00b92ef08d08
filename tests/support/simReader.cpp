#include "simReader.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "testFrames.h"

namespace sim {

namespace {

constexpr size_t kMaxFrame = 32768;
constexpr uint8_t kRequest = 0x01;
constexpr uint8_t kResponse = 0x02;
constexpr uint8_t kUnknownCommand = 0x80;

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

void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly on unix sockets
}

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

struct AddrInfo {
    addrinfo* list = nullptr;
    ~AddrInfo() {
        if (list) ::freeaddrinfo(list);
    }
};

}  // namespace

struct SimReader::Conn {
    Conn(int f, Side s) : fd(f), side(s) {}
    std::mutex writeMutex;  // one writer at a time; the final close also takes it
    std::mutex fdMutex;     // lets other threads shut the socket down while its owner may close it
    int fd;                 // changed only by the owning thread, holding both mutexes
    const Side side;
    Bytes held;             // answer held back by mergeWithNext (writeMutex)
    std::atomic<bool> closeRequested{false};
    bool closed = false;    // SimReader::mutex_
    std::thread::id owner;  // SimReader::mutex_
    std::thread thread;     // outgoing connections: their serving thread
};

struct SimReader::Listener {
    int fd = -1;
    std::string unixPath;
    std::thread thread;
};

SimReader::SimReader(Mode mode, uint8_t busAddress) : mode_(mode), bus_(busAddress) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
}

SimReader::~SimReader() {
    stop();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

Bytes SimReader::ok(uint8_t command, const Bytes& data) {
    Bytes p(2 + data.size());
    p[0] = command;
    p[1] = 0x00;
    std::copy(data.begin(), data.end(), p.begin() + 2);
    return p;
}

// ---- setup -----------------------------------------------------------------

void SimReader::addListener(int fd, const std::string& unixPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        ::close(fd);
        throw std::logic_error("SimReader already stopped");
    }
    listeners_.push_back(std::make_unique<Listener>());
    Listener* l = listeners_.back().get();
    l->fd = fd;
    l->unixPath = unixPath;
    l->thread = std::thread(&SimReader::acceptLoop, this, l);
}

int SimReader::listenTcp(const std::string& address) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    AddrInfo ai;
    if (::getaddrinfo(address.c_str(), "0", &hints, &ai.list) != 0 || !ai.list) {
        errno = EINVAL;
        fail("listenTcp: cannot resolve " + address);
    }
    const int fd = ::socket(ai.list->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("listenTcp: socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ai.list->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (::bind(fd, ai.list->ai_addr, ai.list->ai_addrlen) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        fail("listenTcp " + address);
    }
    const int port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                 : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    addListener(fd, "");
    return port;
}

void SimReader::listenUnix(const std::string& path) {
    sockaddr_un sa{};
    if (path.empty() || path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        fail("listenUnix " + path);
    }
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("listenUnix: socket");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 8) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        fail("listenUnix " + path);
    }
    addListener(fd, path);
}

bool SimReader::startOutgoing(int fd) {
    auto conn = std::make_shared<Conn>(fd, Side::Outgoing);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        ::close(fd);
        return false;
    }
    // Join the threads of outgoing connections that have ended meanwhile.
    for (auto it = outgoing_.begin(); it != outgoing_.end();) {
        if ((*it)->closed) {
            (*it)->thread.join();
            it = outgoing_.erase(it);
        } else {
            ++it;
        }
    }
    conn->thread = std::thread([this, conn] { serve(conn); });
    conn->owner = conn->thread.get_id();
    open_.push_back(conn);
    outgoing_.push_back(conn);
    cv_.notify_all();
    return true;
}

bool SimReader::connectTcp(const std::string& address, int port) {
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
            return startOutgoing(fd);
        }
        ::close(fd);
    }
    return false;
}

bool SimReader::connectUnix(const std::string& path) {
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
    return startOutgoing(fd);
}

// ---- shutting down -----------------------------------------------------------

void SimReader::closeConnections() {
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        conns = open_;
        for (auto& c : conns) c->closeRequested = true;
        cv_.notify_all();  // ends delays and split pauses
    }
    for (auto& c : conns) {
        std::lock_guard<std::mutex> lock(c->fdMutex);
        if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);  // wakes the owner's poll and any blocked send
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const auto self = std::this_thread::get_id();
    for (auto& c : conns)
        if (c->owner != self) cv_.wait(lock, [&] { return c->closed; });
}

void SimReader::stop() {
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::shared_ptr<Conn>> open, outgoing;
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
        listeners.swap(listeners_);
        outgoing.swap(outgoing_);
        open = open_;
    }
    for (auto& c : open) {
        c->closeRequested = true;
        std::lock_guard<std::mutex> lock(c->fdMutex);
        if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& l : listeners) {
        l->thread.join();
        ::close(l->fd);
        if (!l->unixPath.empty()) ::unlink(l->unixPath.c_str());
    }
    for (auto& c : outgoing) c->thread.join();
}

void SimReader::closeConn(const std::shared_ptr<Conn>& conn) {
    {
        std::lock_guard<std::mutex> w(conn->writeMutex);
        std::lock_guard<std::mutex> f(conn->fdMutex);
        ::close(conn->fd);
        conn->fd = -1;
        conn->held.clear();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    conn->closed = true;
    open_.erase(std::remove(open_.begin(), open_.end(), conn), open_.end());
    cv_.notify_all();
}

// ---- receiving ---------------------------------------------------------------

void SimReader::acceptLoop(Listener* l) {
    for (;;) {
        pollfd fds[2] = {{l->fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        const int fd = ::accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
            return;
        }
        noDelay(fd);
        auto conn = std::make_shared<Conn>(fd, Side::Accepted);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            conn->owner = std::this_thread::get_id();
            open_.push_back(conn);
            cv_.notify_all();
        }
        serve(conn);  // one connection at a time: the next is accepted after this one closes
    }
}

void SimReader::serve(const std::shared_ptr<Conn>& conn) {
    Bytes stream;
    bool skipping = false;
    uint8_t chunk[4096];
    while (!conn->closeRequested) {
        pollfd fds[2] = {{conn->fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        if (!fds[0].revents) continue;
        const ssize_t n = ::recv(conn->fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // the host closed the connection, possibly in the middle of a frame
        stream.insert(stream.end(), chunk, chunk + n);
        consume(conn, stream, skipping);
    }
    closeConn(conn);
}

// Takes every whole frame off the front of the stream. A header that cannot
// start a frame loses its first byte, so the stream finds the next header.
void SimReader::consume(const std::shared_ptr<Conn>& conn, Bytes& stream, bool& skipping) {
    size_t pos = 0;
    auto skip = [&] {
        if (!skipping) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++invalid_;
        }
        skipping = true;
        ++pos;
    };
    while (pos < stream.size() && !conn->closeRequested) {
        const uint8_t first = stream[pos];
        size_t length;
        if (first == 0 || first == 1 || first == 4) {
            skip();
            continue;
        }
        if (first == 2 || first == 3) {
            if (stream.size() - pos < 3) break;
            length = (size_t(stream[pos + 1]) << 8) | stream[pos + 2];
            if (length < 7 || length > kMaxFrame) {
                skip();
                continue;
            }
        } else {
            length = first;  // standard frame: the first byte is the length
        }
        if (stream.size() - pos < length) break;
        const Bytes frame(stream.begin() + static_cast<long>(pos), stream.begin() + static_cast<long>(pos + length));
        pos += length;
        skipping = false;
        const auto parsed = testframes::parse(frame);
        if (!parsed) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++invalid_;
            continue;
        }
        handleFrame(conn, Request{parsed->generation, parsed->direction, parsed->bus, parsed->payload});
    }
    stream.erase(stream.begin(), stream.begin() + static_cast<long>(pos));
}

void SimReader::handleFrame(const std::shared_ptr<Conn>& conn, Request request) {
    // One-port: the direction byte tells a command from an answer (both bits
    // set counts as a request). Two-port: the connection tells it.
    const bool isCommand = mode_ == Mode::OnePort ? (request.generation != 3 || (request.direction & kRequest))
                                                  : conn->side == Side::Accepted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        (isCommand ? commands_ : answers_).push_back(request);
        cv_.notify_all();
    }
    if (isCommand) answer(conn, request);
}

// ---- answering ----------------------------------------------------------------

Bytes SimReader::frameFor(uint8_t generation, uint8_t direction, const Bytes& payload) const {
    if (generation == 3) return testframes::enhanced(payload, direction, bus_);
    if (generation == 0 && payload.size() <= 251) return testframes::standard(payload, bus_);
    return testframes::advanced(payload, bus_);
}

void SimReader::answer(const std::shared_ptr<Conn>& conn, const Request& request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handlers_.find(request.command());
        if (it != handlers_.end()) handler = it->second;
    }
    std::optional<Bytes> payload = handler ? handler(request) : Bytes{request.command(), kUnknownCommand};
    Faults faults;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        faults = faults_;
        if (faults.noAnswer || !payload || payload->empty()) return;
        faults_.closeAfterBytes = -1;  // fires on this answer only
    }
    if (faults.wrongEcho) (*payload)[0] = static_cast<uint8_t>(request.command() + 1);
    Bytes frame = frameFor(request.generation, kResponse, *payload);
    if (faults.badCrc) frame[frame.size() - 2] ^= 0xFF;
    if (faults.delayMs > 0 && !pause(conn, faults.delayMs)) return;
    writeAnswer(conn, frame, faults);
}

void SimReader::writeAnswer(const std::shared_ptr<Conn>& conn, const Bytes& frame, const Faults& faults) {
    std::lock_guard<std::mutex> w(conn->writeMutex);
    if (conn->fd < 0 || conn->closeRequested) return;
    Bytes out;
    out.swap(conn->held);
    const size_t prefix = out.size();  // a held-back frame goes out in front of this one
    if (faults.closeAfterBytes >= 0) {
        const size_t n = std::min(frame.size(), static_cast<size_t>(faults.closeAfterBytes));
        out.insert(out.end(), frame.begin(), frame.begin() + static_cast<long>(n));
        sendAll(conn->fd, out.data(), out.size());
        conn->closeRequested = true;  // the serve loop closes the socket next
        ::shutdown(conn->fd, SHUT_RDWR);
        return;
    }
    if (faults.mergeWithNext && out.empty()) {
        conn->held = frame;
        return;
    }
    out.insert(out.end(), frame.begin(), frame.end());
    std::vector<size_t> cuts;
    for (size_t c : faults.splitAt)
        if (c > 0 && c < frame.size()) cuts.push_back(prefix + c);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    size_t start = 0;
    for (size_t cut : cuts) {
        if (!sendAll(conn->fd, out.data() + start, cut - start)) return;
        start = cut;
        if (faults.splitPauseMs > 0 && !pause(conn, faults.splitPauseMs)) return;
    }
    sendAll(conn->fd, out.data() + start, out.size() - start);
}

bool SimReader::pause(const std::shared_ptr<Conn>& conn, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_ || conn->closeRequested; });
}

// ---- sending of our own -----------------------------------------------------

std::shared_ptr<SimReader::Conn> SimReader::pick(Side side) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if (!(*it)->closeRequested && (side == Side::Latest || (*it)->side == side)) return *it;
    return nullptr;
}

bool SimReader::writeFrames(const std::shared_ptr<Conn>& conn, const Bytes& bytes) {
    if (!conn) return false;
    std::lock_guard<std::mutex> w(conn->writeMutex);
    if (conn->fd < 0) return false;
    Bytes out;
    out.swap(conn->held);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return sendAll(conn->fd, out.data(), out.size());
}

bool SimReader::sendRequests(const std::vector<Bytes>& payloads) {
    Bytes out;
    for (const Bytes& p : payloads) {
        if (p.empty()) return false;
        const Bytes f = frameFor(mode_ == Mode::OnePort ? 3 : 2, kRequest, p);
        out.insert(out.end(), f.begin(), f.end());
    }
    if (out.empty()) return false;
    return writeFrames(pick(mode_ == Mode::OnePort ? Side::Latest : Side::Outgoing), out);
}

bool SimReader::sendRequest(const Bytes& payload) { return sendRequests({payload}); }

bool SimReader::sendRaw(const Bytes& bytes, Side side) { return writeFrames(pick(side), bytes); }

// ---- scripting and records -----------------------------------------------------

void SimReader::onCommand(uint8_t command, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler)
        handlers_[command] = std::move(handler);
    else
        handlers_.erase(command);
}

void SimReader::setFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

std::vector<Request> SimReader::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<Request> SimReader::answers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
}

bool SimReader::waitCommands(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= n; });
}

bool SimReader::waitAnswers(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return answers_.size() >= n; });
}

size_t SimReader::invalidFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return invalid_;
}

size_t SimReader::openConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
}

bool SimReader::waitOpenConnections(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return open_.size() == n; });
}

}  // namespace sim
