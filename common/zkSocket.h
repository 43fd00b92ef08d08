// Socket descriptor paired with the address it is meant for (IPv4, IPv6 or unix domain).
#ifndef ZK_SOCKET_H
#define ZK_SOCKET_H

#include <string>
#include <vector>

#include <sys/socket.h>

// A plain value class: it fills a socket address from a text and a port (or a
// host name), creates the socket of the matching family and reports address and
// port back as text and number. It never connects, binds, sends or closes; its
// users do that with the platform calls on m_descriptor and m_address.
//
// The object does not own the descriptor: neither clear() nor the destructor
// closes it. Close it with ::close() first, then call clear().
class ZkSocket {
public:
    static constexpr int kMaxUnixPathLength = 107;  // characters, without the terminating zero

    ZkSocket();
    ZkSocket(ZkSocket&& other) noexcept;
    // Takes over the other's fields; a descriptor held here before is not closed.
    ZkSocket& operator=(ZkSocket&& other) noexcept;
    ZkSocket(const ZkSocket&) = delete;
    ZkSocket& operator=(const ZkSocket&) = delete;
    ~ZkSocket() = default;

    // Descriptor -1, socket type stream, address storage all zero.
    void clear();

    // address beginning with '/' is a unix-domain path (port unused, at most
    // kMaxUnixPathLength characters); otherwise an IPv4, then an IPv6 literal
    // with a port from 1 to 65535.
    // Returns 0 created, -1 socket creation refused (errno set), -2 address is
    // neither a usable path nor an IP literal, -3 port out of range.
    int createByAddress(const std::string& address, int port);
    // Resolves the name (resolveHostname) and takes its first address whose
    // family this system can make a socket of. Returns 0, -1 no socket could
    // be created (errno set), -3 port out of range (tested before the
    // lookup), -4 name not resolved to an IPv4 or IPv6 address.
    int createByHostname(const std::string& hostname, int port);
    // Stores an IPv4 or IPv6 address (as resolveHostname gives them) and
    // creates a socket of its family. Returns 0, -1 socket creation refused
    // (errno set), -2 any other family.
    int createByResolved(const sockaddr_storage& address);

    // Every IPv4 and IPv6 address the name resolves to, each with the port,
    // in the order the resolver gives them (getaddrinfo, safe beside other
    // threads' lookups). Returns 0, -3 port out of range (tested before the
    // lookup), -4 no IPv4 or IPv6 address.
    static int resolveHostname(const std::string& hostname, int port, int socketType,
                               std::vector<sockaddr_storage>& addresses);

    bool isIPv4() const;
    bool isIPv6() const;
    bool isUnixDomain() const;
    // Address length for the stored family: unix 110, IPv4 16, IPv6 28, else 0.
    socklen_t sockAddrLen() const;
    // Dotted decimal, IPv6 text form, or the path; empty for another family.
    std::string address() const;
    // Port in host byte order for IPv4 and IPv6, -1 otherwise.
    int port() const;

    static bool isIPv4Address(const std::string& text);
    static bool isIPv6Address(const std::string& text);

    int m_descriptor;
    int m_socketType;  // SOCK_STREAM (1) by default; set SOCK_DGRAM (2) before creating for datagrams
    struct sockaddr_storage m_address;

private:
    int createSocket(int family);
};

#endif
