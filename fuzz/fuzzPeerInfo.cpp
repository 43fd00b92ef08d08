// Peer texts of the TCP listener: arbitrary texts read with
// PeerInfo::fromString, and the texts the listener writes for peers of every
// family read back into the same address and port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <netinet/in.h>
#include <sys/un.h>

#include "KelmPeerInfo.h"
#include "quirnPluginTcp.h"
#include "zkSocket.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// A peer address as accept() hands it over, filled from the input.
ZkSocket peerFrom(const uint8_t* data, size_t size) {
    ZkSocket peer;
    if (size == 0) return peer;
    const uint16_t port = size >= 3 ? static_cast<uint16_t>(data[1] << 8 | data[2]) : 0;
    const uint8_t* bytes = data + (size >= 3 ? 3 : size);
    const size_t left = size - static_cast<size_t>(bytes - data);
    switch (data[0] % 3) {
    case 0: {
        auto* in = reinterpret_cast<sockaddr_in*>(&peer.m_address);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        std::memcpy(&in->sin_addr, bytes, left < 4 ? left : 4);
        break;
    }
    case 1: {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer.m_address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        std::memcpy(&in6->sin6_addr, bytes, left < 16 ? left : 16);
        break;
    }
    default: {
        // A unix-domain peer is usually unnamed; a named one has a path.
        auto* un = reinterpret_cast<sockaddr_un*>(&peer.m_address);
        un->sun_family = AF_UNIX;
        size_t n = 0;
        for (; n < left && n < sizeof(un->sun_path) - 1 && bytes[n] != 0 && bytes[n] != '"'; ++n)
            un->sun_path[n] = static_cast<char>(bytes[n]);
        break;
    }
    }
    return peer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KELM::PeerInfo read("stale", 9);
    read.fromString(text);
    (void)read.toString();
    // What was read reaches the application as it came: read again, the
    // listener's form of the same peer gives the same values.
    if (read.address.find('"') == std::string::npos) {
        KELM::PeerInfo again;
        again.fromString("TCP:PeerAddress=\"" + read.address + "\":PeerPort=" + std::to_string(read.port));
        check(again.address == read.address && again.port == read.port);
    }

    const ZkSocket peer = peerFrom(data, size);
    if (peer.m_address.ss_family == 0) return 0;
    const std::string written = QuirnListenerTcp::peerText(peer);
    KELM::PeerInfo back;
    back.fromString(written);
    check(back.address == peer.address());
    check(back.port == peer.port());
    return 0;
}
