/*
 * Exercises ZkSocket from text to wire: addresses, host names and resolver results become a stored
 * socket address plus an open descriptor, and the accessors must report both correctly. The table
 * and resolver tests compare result codes and accessors with expected values, while socket options
 * read back from the kernel check the descriptor itself. The datagram fixture then binds a
 * receiver, builds a sender with createByAddress and sends with the stored address and length. A
 * test that gets a descriptor closes it through closeSocket, after a move through the object that
 * now holds it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "zkSocket.h"

namespace {

// Returns -1 when the call fails. No address family or socket type has that value, so a comparison
// on a bad descriptor fails instead of passing by chance.
int socketOption(int fd, int option) {
    int value = -1;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) return -1;
    return value;
}

// Looks at the whole sockaddr_storage and not just the family, so a leftover piece of a long path
// would be found too.
bool addressIsAllZero(const ZkSocket& s) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&s.m_address);
    for (size_t i = 0; i < sizeof(s.m_address); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The close comes first, while m_descriptor still holds the number. A negative descriptor means
// there is no socket and is not passed to close().
void closeSocket(ZkSocket& s) {
    if (s.m_descriptor >= 0) ::close(s.m_descriptor);
    s.clear();
}

// Whether this system makes IPv6 sockets at all (a kernel without IPv6 does not).
bool ipv6Sockets() {
    // Nothing is bound here, so true does not promise that ::1 is configured; bindReceiver finds
    // that out with its own bind().
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string addressText(const sockaddr_storage& address) {
    ZkSocket s;
    s.m_address = address;
    return s.address() + "/" + std::to_string(s.port());
}

// One createByAddress call and what it must leave behind. The fields after result are read only
// when result is 0, so refused rows fill them with zeros and nullptr.
struct AddressCase {
    const char* text;
    int port;
    // 0 for a created socket, -2 for text that is no usable address, -3 for an IP address with a
    // port outside 1 to 65535.
    int result;
    int family;  // expected family when result is 0
    // -1 for a Unix path whatever port was passed: the row with 99999 expects it as well.
    int reportedPort;
    const char* reportedAddress;
    // 16, 28 and 110 are the Linux sizes of sockaddr_in, sockaddr_in6 and sockaddr_un.
    socklen_t length;
};

// Ports at both edges are covered: 1 and 65535 pass, 0 and 65536 are refused, yet a Unix path goes
// through with 0 or 99999. "fe80:0::0:1:2" must come back as "fe80::1:2", so address() formats the
// stored bytes and does not return the input text.
const AddressCase kAddressCases[] = {
    {"10.0.0.1", 10001, 0, AF_INET, 10001, "10.0.0.1", 16},
    {"10.0.0.1", 65535, 0, AF_INET, 65535, "10.0.0.1", 16},
    {"10.0.0.1", 1, 0, AF_INET, 1, "10.0.0.1", 16},
    {"::1", 10001, 0, AF_INET6, 10001, "::1", 28},
    {"fe80:0::0:1:2", 80, 0, AF_INET6, 80, "fe80::1:2", 28},
    {"/run/zk/log.sock", 0, 0, AF_UNIX, -1, "/run/zk/log.sock", 110},
    {"/run/zk/log.sock", 99999, 0, AF_UNIX, -1, "/run/zk/log.sock", 110},
    {"10.0.0.1", 0, -3, 0, 0, nullptr, 0},
    {"10.0.0.1", 65536, -3, 0, 0, nullptr, 0},
    {"::1", 0, -3, 0, 0, nullptr, 0},
    {"::1", -1, -3, 0, 0, nullptr, 0},
    {"localhost", 10001, -2, 0, 0, nullptr, 0},
    {"reader.example", 0, -2, 0, 0, nullptr, 0},  // the address is judged before the port
    {"10.0.0.256", 10001, -2, 0, 0, nullptr, 0},
    {"", 10001, -2, 0, 0, nullptr, 0},
    {"run/zk/log.sock", 0, -2, 0, 0, nullptr, 0},
};

TEST(ZkSocketTest, CreateByAddressTable) {
    for (const AddressCase& c : kAddressCases) {
        // Names the row in each failure message, since all rows share the same assertions.
        SCOPED_TRACE(std::string(c.text) + " port " + std::to_string(c.port));
        ZkSocket s;
        ASSERT_EQ(s.createByAddress(c.text, c.port), c.result);
        if (c.result != 0) {
            // Refused text or a refused port must leave the object without descriptor and family.
            // A refusal by the system differs, see RefusedSocketKeepsTheStoredAddress.
            EXPECT_EQ(s.m_descriptor, -1);
            EXPECT_FALSE(s.isIPv4() || s.isIPv6() || s.isUnixDomain());
            continue;
        }
        ASSERT_GE(s.m_descriptor, 0);
        EXPECT_EQ(s.isIPv4(), c.family == AF_INET);
        EXPECT_EQ(s.isIPv6(), c.family == AF_INET6);
        EXPECT_EQ(s.isUnixDomain(), c.family == AF_UNIX);
        EXPECT_EQ(s.port(), c.reportedPort);
        EXPECT_EQ(s.address(), c.reportedAddress);
        EXPECT_EQ(s.sockAddrLen(), c.length);
        // Asks the kernel about the descriptor, independently of what the object says about
        // itself.
        EXPECT_EQ(socketOption(s.m_descriptor, SO_DOMAIN), c.family);
        EXPECT_EQ(socketOption(s.m_descriptor, SO_TYPE), SOCK_STREAM);
        closeSocket(s);
    }
}

TEST(ZkSocketTest, UnixPathUpTo107CharactersIsKeptLongerIsRefused) {
    // sun_path holds 108 bytes on Linux and the closing zero takes one, which leaves 107
    // characters: the slash plus 106 letters.
    const std::string longest = "/" + std::string(106, 'p');
    ZkSocket s;
    ASSERT_EQ(s.createByAddress(longest, 0), 0);
    EXPECT_TRUE(s.isUnixDomain());
    EXPECT_EQ(s.address(), longest);
    closeSocket(s);

    // One more character would be cut to another path, so nothing is stored.
    for (size_t length : {108u, 200u}) {
        // 108 is the first length over the limit: the slash and 107 letters would fill sun_path
        // with no room for the closing zero.
        ZkSocket tooLong;
        EXPECT_EQ(tooLong.createByAddress("/" + std::string(length - 1, 'p'), 0), -2) << length;
        EXPECT_EQ(tooLong.m_descriptor, -1);
        EXPECT_TRUE(addressIsAllZero(tooLong));
    }
}

// The address is stored before the system is asked for a socket, so a failure there gives -1 with
// address, port and length still readable. isIPv4() is false all the same, so a stored IPv4
// address alone does not make it true.
TEST(ZkSocketTest, RefusedSocketKeepsTheStoredAddress) {
    ZkSocket s;
    s.m_socketType = 99;  // no such socket type
    EXPECT_EQ(s.createByAddress("10.0.0.1", 10001), -1);
    EXPECT_EQ(s.m_descriptor, -1);
    EXPECT_FALSE(s.isIPv4());
    EXPECT_EQ(s.address(), "10.0.0.1");
    EXPECT_EQ(s.port(), 10001);
    EXPECT_EQ(s.sockAddrLen(), 16u);
}

TEST(ZkSocketTest, CreateByHostname) {
    ZkSocket s;
    // The port is judged before the name is looked up: this name gives -3 with port 0 and -4 only
    // once the port is valid. createByAddress works the other way round. Names under .invalid are
    // reserved and never resolve.
    EXPECT_EQ(s.createByHostname("no-such-reader.invalid", 0), -3);
    EXPECT_EQ(s.createByHostname("localhost", 65536), -3);
    EXPECT_EQ(s.createByHostname("no-such-reader.invalid", 10001), -4);
    EXPECT_EQ(s.m_descriptor, -1);

    ASSERT_EQ(s.createByHostname("localhost", 10001), 0);
    EXPECT_TRUE(s.isIPv4() || s.isIPv6());
    EXPECT_EQ(s.port(), 10001);
    // Which loopback address comes first depends on the system's host configuration, so either is
    // accepted.
    EXPECT_TRUE(s.address() == "127.0.0.1" || s.address() == "::1") << s.address();
    closeSocket(s);

    if (!ipv6Sockets()) return;  // "::1" resolves, but no socket can be made of it
    ASSERT_EQ(s.createByHostname("::1", 7), 0);
    EXPECT_TRUE(s.isIPv6());
    EXPECT_EQ(s.sockAddrLen(), 28u);
    closeSocket(s);
}

TEST(ZkSocketTest, ResolveHostnameGivesEveryAddressWithThePort) {
    // Starts with one element, so the first empty() check proves that a failing call clears the
    // vector rather than leaving it alone.
    std::vector<sockaddr_storage> found(1);
    EXPECT_EQ(ZkSocket::resolveHostname("localhost", 0, SOCK_STREAM, found), -3);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(ZkSocket::resolveHostname("no-such-reader.invalid", 10001, SOCK_STREAM, found), -4);
    EXPECT_TRUE(found.empty());

    // Numeric names resolve to themselves, once per address (not once per
    // socket type).
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"127.0.0.1", "127.0.0.1/10001"}, {"::1", "::1/10001"}, {"10.1.2.3", "10.1.2.3/10001"}};
    for (const auto& c : cases) {
        ASSERT_EQ(ZkSocket::resolveHostname(c.name, 10001, SOCK_STREAM, found), 0) << c.name;
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(addressText(found[0]), c.expected);
    }

    // "localhost" gives the loopback addresses the system lists for it, and
    // each makes a socket of its family.
    ASSERT_EQ(ZkSocket::resolveHostname("localhost", 7, SOCK_STREAM, found), 0);
    for (const sockaddr_storage& address : found) {
        const std::string text = addressText(address);
        EXPECT_TRUE(text == "127.0.0.1/7" || text == "::1/7") << text;
        // The resolver may list ::1 where the kernel makes no IPv6 sockets. The text has been
        // checked by now, so only the socket part is skipped.
        if (address.ss_family == AF_INET6 && !ipv6Sockets()) continue;
        ZkSocket s;
        EXPECT_EQ(s.createByResolved(address), 0) << text;
        EXPECT_EQ(addressText(s.m_address), text);
        EXPECT_EQ(s.sockAddrLen(), address.ss_family == AF_INET ? 16u : 28u);
        closeSocket(s);
    }
    // createByResolved refuses a Unix address with -2, the code createByAddress uses for unusable
    // text, and opens nothing.
    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    ZkSocket s;
    EXPECT_EQ(s.createByResolved(unix), -2);
    EXPECT_EQ(s.m_descriptor, -1);
}

// Port -1 means "no port", here as well as for Unix sockets, while length 0 and the empty text
// show that no address is stored.
TEST(ZkSocketTest, FreshObjectHasNoFamilyAndNoPort) {
    ZkSocket s;
    EXPECT_EQ(s.m_descriptor, -1);
    EXPECT_EQ(s.m_socketType, SOCK_STREAM);
    EXPECT_FALSE(s.isIPv4() || s.isIPv6() || s.isUnixDomain());
    EXPECT_EQ(s.port(), -1);
    EXPECT_EQ(s.sockAddrLen(), 0u);
    EXPECT_EQ(s.address(), "");
}

TEST(ZkSocketTest, MoveLeavesTheSourceCleared) {
    ZkSocket a;
    // Differs from the default SOCK_STREAM, which makes it visible that the move carries the type
    // along and resets it in the source.
    a.m_socketType = SOCK_DGRAM;
    ASSERT_EQ(a.createByAddress("10.0.0.1", 10001), 0);
    // Kept aside so the number can be compared after both moves and queried at the end.
    const int fd = a.m_descriptor;

    ZkSocket b(std::move(a));
    EXPECT_EQ(a.m_descriptor, -1);
    EXPECT_EQ(a.m_socketType, SOCK_STREAM);
    EXPECT_TRUE(addressIsAllZero(a));
    EXPECT_EQ(b.m_descriptor, fd);
    EXPECT_EQ(b.m_socketType, SOCK_DGRAM);
    EXPECT_TRUE(b.isIPv4());
    EXPECT_EQ(b.port(), 10001);

    ZkSocket c;
    c = std::move(b);
    EXPECT_EQ(b.m_descriptor, -1);
    EXPECT_TRUE(addressIsAllZero(b));
    EXPECT_EQ(c.m_descriptor, fd);
    EXPECT_EQ(c.address(), "10.0.0.1");
    // The descriptor was handed on, never closed: it is still usable.
    EXPECT_EQ(socketOption(fd, SO_TYPE), SOCK_DGRAM);
    closeSocket(c);
}

TEST(ZkSocketTest, AddressLiterals) {
    struct Row {
        const char* text;
        bool v4;
        bool v6;
    };
    const Row rows[] = {{"10.0.0.1", true, false},     {"255.255.255.255", true, false},
                        {"::1", false, true},          {"::ffff:10.0.0.1", false, true},
                        {"localhost", false, false},   {"10.0.0", false, false},
                        {"", false, false},            {"/tmp/x", false, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(ZkSocket::isIPv4Address(r.text), r.v4) << r.text;
        EXPECT_EQ(ZkSocket::isIPv6Address(r.text), r.v6) << r.text;
    }
}

// The stored address and length reach a real receiver on loopback: port byte
// order, address bytes and length are all used by the kernel here.
class ZkSocketDatagramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array. The
        // 20-character directory plus "/receiver.sock" makes 34 characters, far below the limit of
        // a Unix path.
        char pattern[] = "/tmp/zksocket-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    // Closing a Unix socket does not delete its file, so the directory is removed with its
    // content. The error_code overload reports a failed removal there instead of throwing.
    void TearDown() override {
        if (m_receiver >= 0) ::close(m_receiver);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Binds the receiver; returns false when the family is not available here.
    bool bindReceiver(int family) {
        m_receiver = ::socket(family, SOCK_DGRAM, 0);
        if (m_receiver < 0) return false;
        if (family == AF_UNIX) {
            sockaddr_un un{};
            un.sun_family = AF_UNIX;
            m_path = m_dir + "/receiver.sock";
            // un starts zeroed and its last byte is never written, so the path is always
            // terminated.
            std::strncpy(un.sun_path, m_path.c_str(), sizeof(un.sun_path) - 1);
            return ::bind(m_receiver, reinterpret_cast<sockaddr*>(&un), sizeof(un)) == 0;
        }
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(*in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof(*in6);
        }
        // The port is still 0 here, so the kernel picks a free one. getsockname() then writes it
        // into the same storage, and m_port keeps it in host byte order, as createByAddress takes
        // it.
        if (::bind(m_receiver, reinterpret_cast<sockaddr*>(&storage), length) != 0) return false;
        if (::getsockname(m_receiver, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return false;
        m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
        return true;
    }

    // Needs a successful bindReceiver() first, because the wait below is on m_receiver.
    void sendAndReceive(const std::string& address, int port) {
        ZkSocket s;
        s.m_socketType = SOCK_DGRAM;
        ASSERT_EQ(s.createByAddress(address, port), 0);
        const char text[] = "ping";
        ASSERT_EQ(::sendto(s.m_descriptor, text, 4, 0, reinterpret_cast<const sockaddr*>(&s.m_address),
                           s.sockAddrLen()),
                  4);
        // The sender may go before the receive: the datagram already waits in the receiver's
        // queue.
        closeSocket(s);
        // The limit of 2 seconds turns a lost datagram into a failure; recv() alone would block
        // for good.
        pollfd p{m_receiver, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        // sendto() passes 4 bytes without the closing zero, so the zeroed buffer is what
        // terminates the string compared below.
        char buffer[16] = {};
        EXPECT_EQ(::recv(m_receiver, buffer, sizeof(buffer), 0), 4);
        EXPECT_STREQ(buffer, "ping");
    }

    std::string m_dir;
    // Set for AF_UNIX only, as m_port is for the IP families only.
    std::string m_path;
    int m_receiver = -1;
    int m_port = 0;
};

TEST_F(ZkSocketDatagramTest, IPv4ReachesReceiver) {
    ASSERT_TRUE(bindReceiver(AF_INET));
    sendAndReceive("127.0.0.1", m_port);
}

TEST_F(ZkSocketDatagramTest, IPv6ReachesReceiver) {
    if (!bindReceiver(AF_INET6)) GTEST_SKIP() << "no IPv6 loopback";
    sendAndReceive("::1", m_port);
}

TEST_F(ZkSocketDatagramTest, UnixDomainReachesReceiver) {
    ASSERT_TRUE(bindReceiver(AF_UNIX));
    sendAndReceive(m_path, 0);
}

}  // namespace
