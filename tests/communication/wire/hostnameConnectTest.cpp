// A TCP connect by host name reaches the reader at whichever of the name's
// addresses it listens on: every address is tried in the resolver's order
// within the connect timeout, and the first that accepts wins.
//
// The name needs an IPv6 and an IPv4 address. "localhost" has both where
// /etc/hosts lists "::1" for it (Debian's standard file does). Elsewhere the
// test runs in a child process with a private mount namespace in which a
// hosts file of the test's own is mounted over /etc/hosts; the machine's
// file is never touched. Where neither is possible the test is skipped.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "childProcess.h"
#include "quirn.h"
#include "quirnError.h"
#include "simReader.h"
#include "tempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kCommand = 0x6C;
constexpr const char* kDualName = "kelm-dual-reader";

struct Address {
    int family;
    std::string text;
};

// The addresses the resolver gives for a name, in its order, one per address.
std::vector<Address> resolve(const std::string& name) {
    std::vector<Address> found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0) return found;
    for (const addrinfo* a = result; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                  : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && ::inet_ntop(a->ai_family, raw, text, sizeof(text)))
            found.push_back({a->ai_family, text});
    }
    ::freeaddrinfo(result);
    return found;
}

bool bothFamilies(const std::vector<Address>& addresses) {
    bool v4 = false, v6 = false;
    for (const Address& a : addresses) (a.family == AF_INET ? v4 : v6) = true;
    return v4 && v6;
}

// A TCP socket bound to address:port (port 0: an ephemeral one). listenBacklog
// < 0 leaves it unlistened, so that a connect to it is refused at once; 0
// listens with a backlog that fill() makes full, so that a connect to it is
// never answered. Closed when it goes.
class PortHolder {
public:
    PortHolder(const Address& address, int port, int listenBacklog) : m_address(address) {
        m_fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return;
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.family == AF_INET) {
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET, address.text.c_str(), &in.sin_addr);
            std::memcpy(&storage, &in, sizeof(in));
            length = sizeof(in);
        } else {
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
            sockaddr_in6 in6{};
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET6, address.text.c_str(), &in6.sin6_addr);
            std::memcpy(&storage, &in6, sizeof(in6));
            length = sizeof(in6);
        }
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
            (listenBacklog >= 0 && ::listen(m_fd, listenBacklog) != 0) ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_port = storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                               : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
        m_storage = storage;
        m_length = length;
    }
    ~PortHolder() {
        for (int fd : m_fillers) ::close(fd);
        if (m_fd >= 0) ::close(m_fd);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool ok() const { return m_fd >= 0; }
    int port() const { return m_port; }
    // Connects until the queue of a listener with backlog 0 is full.
    void fill() {
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(m_address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&m_storage), m_length);
            m_fillers.push_back(fd);
        }
    }
    // True when a connection is waiting within the time.
    bool connectionWaiting(int ms) const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }

private:
    Address m_address;
    int m_fd = -1;
    int m_port = 0;
    sockaddr_storage m_storage{};
    socklen_t m_length = 0;
    std::vector<int> m_fillers;
};

// Holds one port on every address, with the listen backlog given for each
// (-1: bound only). The first address picks a free port and the others bind
// the same one; another process may take that port on a later address in
// between, so a clash starts again with a new port, a few times.
std::vector<std::unique_ptr<PortHolder>> holdOnePort(const std::vector<Address>& addresses,
                                                     const std::vector<int>& backlogs) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::vector<std::unique_ptr<PortHolder>> held;
        held.emplace_back(new PortHolder(addresses.front(), 0, backlogs.front()));
        if (!held.back()->ok()) return {};
        const int port = held.back()->port();
        for (size_t i = 1; i < addresses.size(); ++i) {
            held.emplace_back(new PortHolder(addresses[i], port, backlogs[i]));
            if (!held.back()->ok()) break;
        }
        if (held.size() == addresses.size() && held.back()->ok()) return held;
    }
    return {};
}

// A reader object that is always deleted.
class Reader {
public:
    explicit Reader(bool onePort) : m_handle(QUIRN_Create(onePort ? 2 : 1, nullptr)) {}
    ~Reader() {
        if (m_handle > 0) {
            QUIRN_DisconnectByHost(m_handle);
            QUIRN_Delete(m_handle);
        }
    }
    int32_t handle() const { return m_handle; }

private:
    int32_t m_handle;
};

std::string connectorFor(const std::string& name, int port, int timeoutMs) {
    return "TCP:IpAddress=" + name + ":Port=" + std::to_string(port) +
           (timeoutMs > 0 ? ":ConnectTimeout=" + std::to_string(timeoutMs) : std::string());
}

// Each scenario returns what failed, "" for nothing.
using Scenario = std::function<std::string(const std::string& name)>;

// Replaces /etc/hosts for this process (a child's) by a file of the test's
// own, in a mount namespace of its own. False where the system allows no
// such namespace.
bool privateHostsFile(const std::string& path) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            if (fd < 0) return false;
            const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            return written;
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {  // root without user namespaces
        return false;
    }
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount(path.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

// Runs the scenario with a name that resolves to an IPv6 and an IPv4
// loopback address; nullopt when no such name can be had here.
std::optional<std::string> withDualName(const Scenario& scenario) {
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v6 < 0) return std::nullopt;  // no IPv6 on this system
    ::close(v6);
    if (bothFamilies(resolve("localhost"))) return scenario("localhost");
    testsupport::TempFolder folder("kelm-hosts");
    const std::string hosts = folder.file("hosts");
    {
        std::ofstream out(hosts);
        out << "::1 " << kDualName << "\n127.0.0.1 " << kDualName << "\n";
    }
    return testsupport::inChild([&]() -> std::optional<std::string> {
        if (!privateHostsFile(hosts)) return std::nullopt;
        if (!bothFamilies(resolve(kDualName))) return std::string("the private hosts file does not resolve");
        return scenario(kDualName);
    });
}

#define EXPECT_SCENARIO(...)                                                                   \
    do {                                                                                       \
        const std::optional<std::string> failed_ = withDualName(__VA_ARGS__);                 \
        if (!failed_) GTEST_SKIP() << "no name with an IPv6 and an IPv4 address can be had here"; \
        EXPECT_EQ(*failed_, "");                                                               \
    } while (0)

struct Case {
    const char* name;
    bool onePort;
    int connectTimeoutMs;  // 0: the blocking connect
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostnameConnect : public ::testing::TestWithParam<Case> {};

}  // namespace

// Only the resolver's last address listens; every other refuses. The connect
// reaches the reader there, and commands sent back to back to a reader of
// 2 ms per command each get their own answer.
TEST_P(HostnameConnect, ReachesTheAddressThatListens) {
    const Case c = GetParam();
    EXPECT_SCENARIO([c](const std::string& name) -> std::string {
        const std::vector<Address> addresses = resolve(name);
        sim::SimReader sim(c.onePort ? sim::Mode::OnePort : sim::Mode::TwoPort);
        sim::Faults faults;
        faults.delayMs = 2;
        sim.setFaults(faults);
        sim.onCommand(kCommand, [](const sim::Request& r) -> std::optional<sim::Bytes> {
            return sim::SimReader::ok(kCommand, {r.payload.size() > 1 ? r.payload[1] : uint8_t(0)});
        });
        const int port = sim.listenTcp(addresses.back().text);
        std::vector<std::unique_ptr<PortHolder>> refusing;
        for (size_t i = 0; i + 1 < addresses.size(); ++i) {
            refusing.emplace_back(new PortHolder(addresses[i], port, -1));
            if (!refusing.back()->ok()) return "cannot hold port " + std::to_string(port) + " on " + addresses[i].text;
        }
        std::string failed;
        {
            Reader reader(c.onePort);
            const int32_t r = QUIRN_ConnectByHost(reader.handle(), connectorFor(name, port, c.connectTimeoutMs).c_str());
            if (r != 0) return "connect gave " + std::to_string(r) + ": " + QUIRN_GetLastErrorText(reader.handle());
            for (uint8_t n = 1; n <= 12; ++n) {
                const unsigned char request[] = {kCommand, n};
                unsigned char answer[16];
                uint32_t length = sizeof(answer);
                const int32_t t = QUIRN_Transceive(reader.handle(), request, sizeof(request), answer, &length);
                if (t != 0 || length != 3 || answer[2] != n)
                    failed += "command " + std::to_string(n) + " gave " + std::to_string(t) + "; ";
            }
        }
        if (sim.commands().size() != 12) failed += std::to_string(sim.commands().size()) + " commands arrived; ";
        sim.stop();
        return failed;
    });
}

// No address listens: the connect fails with -1510 at once, blocking or not,
// and leaves the reader as it was.
TEST_P(HostnameConnect, FailsWhenNoAddressAccepts) {
    const Case c = GetParam();
    EXPECT_SCENARIO([c](const std::string& name) -> std::string {
        const std::vector<Address> addresses = resolve(name);
        const std::vector<std::unique_ptr<PortHolder>> refusing =
            holdOnePort(addresses, std::vector<int>(addresses.size(), -1));
        if (refusing.empty()) return "cannot hold one port on every address";
        const int port = refusing.front()->port();
        Reader reader(c.onePort);
        const Clock::time_point start = Clock::now();
        const int32_t r = QUIRN_ConnectByHost(reader.handle(), connectorFor(name, port, c.connectTimeoutMs).c_str());
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        std::string failed;
        if (r != -1510) failed += "connect gave " + std::to_string(r) + "; ";
        if (ms > 2000) failed += "the refusals took " + std::to_string(ms) + " ms; ";
        if (std::string(QUIRN_GetLastErrorText(reader.handle())) != "QUIRN.TCP error -1510: Connect failed")
            failed += std::string("text: ") + QUIRN_GetLastErrorText(reader.handle()) + "; ";
        const std::string state = QUIRN_GetConnectionState(reader.handle());
        if (state.find("=Con") != std::string::npos) failed += "state " + state + "; ";
        return failed;
    });
}

INSTANTIATE_TEST_SUITE_P(Models, HostnameConnect,
                         ::testing::Values(Case{"OnePortBlocking", true, 0}, Case{"OnePortTimeout", true, 3000},
                                           Case{"TwoPortBlocking", false, 0}, Case{"TwoPortTimeout", false, 3000}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The first address never answers (its listener's queue is full): it has
// only its share of the connect timeout, and the address behind it, which
// listens, is still reached within the timeout.
TEST(HostnameConnectTimeout, ASilentAddressLeavesTimeForTheNext) {
    EXPECT_SCENARIO([](const std::string& name) -> std::string {
        const std::vector<Address> addresses = resolve(name);
        if (addresses.size() != 2) return "expected two addresses, got " + std::to_string(addresses.size());
        const std::vector<std::unique_ptr<PortHolder>> held = holdOnePort(addresses, {0, 4});
        if (held.empty()) return "cannot hold one port on both addresses";
        PortHolder& silent = *held[0];
        PortHolder& listening = *held[1];
        silent.fill();
        constexpr int kTimeoutMs = 3000;
        Reader reader(true);
        const Clock::time_point start = Clock::now();
        const int32_t r =
            QUIRN_ConnectByHost(reader.handle(), connectorFor(name, silent.port(), kTimeoutMs).c_str());
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        std::string failed;
        if (r != 0) failed += "connect gave " + std::to_string(r) + "; ";
        if (ms >= kTimeoutMs) failed += "took " + std::to_string(ms) + " ms; ";
        if (!listening.connectionWaiting(1000)) failed += "nothing reached " + addresses[1].text + "; ";
        return failed;
    });
}
