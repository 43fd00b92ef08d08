/*
 * Turns a path, an IP literal or a host name into a stored socket address and a descriptor of the
 * same family. The create functions fill m_address first and then call createSocket, which reads
 * m_socketType, so a datagram type has to be set before them. A host name passes through
 * resolveHostname and then createByResolved, one address at a time. The functions that report
 * address, port and length choose by the stored family alone, so they also answer after socket
 * creation has failed.
 */
#include "zkSocket.h"

#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/un.h>

namespace {
// Tested before the port is narrowed to uint16_t, which would turn 65536 into 0 and 65537 into 1.
bool portInRange(int port) { return port >= 1 && port <= 65535; }

// The family structures are copied in and out of the storage rather than
// accessed through casts, so no aliasing assumption is made about them.
template <typename T>
void storeAddress(sockaddr_storage& storage, const T& value) {
    // Only sizeof(value) bytes are written; the rest of the storage keeps what it held.
    std::memcpy(&storage, &value, sizeof(value));
}

template <typename T>
T loadAddress(const sockaddr_storage& storage) {
    T value;
    std::memcpy(&value, &storage, sizeof(value));
    return value;
}
}  // namespace

ZkSocket::ZkSocket() { clear(); }

ZkSocket::ZkSocket(ZkSocket&& other) noexcept
    : m_descriptor(other.m_descriptor), m_socketType(other.m_socketType), m_address(other.m_address) {
    // The source forgets the descriptor, so one object refers to it after the move; its socket
    // type also goes back to stream.
    other.clear();
}

ZkSocket& ZkSocket::operator=(ZkSocket&& other) noexcept {
    // Without this test a self-move would clear the object's own descriptor and address.
    if (this != &other) {
        m_descriptor = other.m_descriptor;
        m_socketType = other.m_socketType;
        m_address = other.m_address;
        other.clear();
    }
    return *this;
}

void ZkSocket::clear() {
    m_descriptor = -1;
    m_socketType = SOCK_STREAM;
    // The zeroed family matches none of the cases below: sockAddrLen gives 0, address an empty
    // text and port -1.
    std::memset(&m_address, 0, sizeof(m_address));
}

// Descriptors are created close-on-exec, so a program the application starts
// does not inherit the library's connections and log sockets.
int ZkSocket::createSocket(int family) {
    // SOCK_CLOEXEC in the same call leaves no gap in which another thread could fork and exec with
    // the descriptor open. A descriptor held before is overwritten, not closed, so the caller
    // closes it first.
    m_descriptor = ::socket(family, m_socketType | SOCK_CLOEXEC, 0);
    return m_descriptor < 0 ? -1 : 0;
}

int ZkSocket::createByAddress(const std::string& address, int port) {
    if (!address.empty() && address[0] == '/') {
        // A longer path would be cut to a different one, so it is refused.
        if (address.size() > static_cast<size_t>(kMaxUnixPathLength)) return -2;
        // Zero-filled, so the path needs no terminator of its own: 107 characters still leave the
        // last byte of sun_path zero.
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::memcpy(un.sun_path, address.data(), address.size());
        storeAddress(m_address, un);
        return createSocket(AF_UNIX);
    }
    in_addr v4{};
    // inet_pton takes only a complete dotted-decimal address and does no lookup, so a host name
    // fails here and in the IPv6 test and ends at -2.
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        if (!portInRange(port)) return -3;
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        in.sin_addr = v4;
        storeAddress(m_address, in);
        return createSocket(AF_INET);
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (!portInRange(port)) return -3;
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<uint16_t>(port));
        in6.sin6_addr = v6;
        storeAddress(m_address, in6);
        return createSocket(AF_INET6);
    }
    return -2;
}

int ZkSocket::resolveHostname(const std::string& hostname, int port, int socketType,
                              std::vector<sockaddr_storage>& addresses) {
    addresses.clear();
    if (!portInRange(port)) return -3;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same address once for each type it
    // supports.
    hints.ai_socktype = socketType;
    addrinfo* result = nullptr;
    // No service is passed, so the results carry port 0; the port is filled in for each entry
    // below.
    if (::getaddrinfo(hostname.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
        if (result != nullptr) ::freeaddrinfo(result);
        return -4;
    }
    for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
        sockaddr_storage address{};
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in found;
            std::memcpy(&found, entry->ai_addr, sizeof(found));
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(static_cast<uint16_t>(port));
            in.sin_addr = found.sin_addr;
            storeAddress(address, in);
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            sockaddr_in6 found;
            std::memcpy(&found, entry->ai_addr, sizeof(found));
            sockaddr_in6 in6{};
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(static_cast<uint16_t>(port));
            in6.sin6_addr = found.sin6_addr;
            storeAddress(address, in6);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    ::freeaddrinfo(result);
    // A lookup that succeeds but gives no usable entry counts as unresolved too.
    return addresses.empty() ? -4 : 0;
}

int ZkSocket::createByResolved(const sockaddr_storage& address) {
    // Tested before m_address is assigned, so a refused address leaves the object as it was.
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return -2;
    m_address = address;
    return createSocket(address.ss_family);
}

int ZkSocket::createByHostname(const std::string& hostname, int port) {
    std::vector<sockaddr_storage> addresses;
    const int resolved = resolveHostname(hostname, port, m_socketType, addresses);
    if (resolved != 0) return resolved;
    // A name may resolve to an IPv6 address first on a system without IPv6
    // sockets: the next address serves then.
    int rc = -1;
    // With an IPv6 and then an IPv4 address on a system without IPv6 sockets, the first try gives
    // -1, the second 0, and m_address holds the IPv4 one. Only socket creation is tried, not
    // whether the host can be reached. If every try fails, the last address stays stored.
    for (const sockaddr_storage& address : addresses) {
        rc = createByResolved(address);
        if (rc == 0) break;
    }
    return rc;
}

// Unlike address() and port(), the family tests also need a descriptor, so they are false after a
// failed creation.
bool ZkSocket::isIPv4() const { return m_descriptor >= 0 && m_address.ss_family == AF_INET; }

bool ZkSocket::isIPv6() const { return m_descriptor >= 0 && m_address.ss_family == AF_INET6; }

bool ZkSocket::isUnixDomain() const { return m_descriptor >= 0 && m_address.ss_family == AF_UNIX; }

socklen_t ZkSocket::sockAddrLen() const {
    switch (m_address.ss_family) {
    case AF_UNIX: return sizeof(sockaddr_un);
    case AF_INET: return sizeof(sockaddr_in);
    case AF_INET6: return sizeof(sockaddr_in6);
    default: return 0;
    }
}

std::string ZkSocket::address() const {
    char text[INET6_ADDRSTRLEN] = {};
    switch (m_address.ss_family) {
    case AF_INET: {
        const auto in = loadAddress<sockaddr_in>(m_address);
        if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text)) == nullptr) return std::string();
        return text;
    }
    case AF_INET6: {
        const auto in6 = loadAddress<sockaddr_in6>(m_address);
        if (::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text)) == nullptr) return std::string();
        return text;
    }
    case AF_UNIX: {
        const auto un = loadAddress<sockaddr_un>(m_address);
        // strnlen stops at the end of sun_path even when no terminating zero is found there.
        return std::string(un.sun_path, ::strnlen(un.sun_path, sizeof(un.sun_path)));
    }
    default: return std::string();
    }
}

int ZkSocket::port() const {
    switch (m_address.ss_family) {
    case AF_INET: return ntohs(loadAddress<sockaddr_in>(m_address).sin_port);
    case AF_INET6: return ntohs(loadAddress<sockaddr_in6>(m_address).sin6_port);
    default: return -1;
    }
}

bool ZkSocket::isIPv4Address(const std::string& text) {
    in_addr v4{};
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1;
}

bool ZkSocket::isIPv6Address(const std::string& text) {
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}
