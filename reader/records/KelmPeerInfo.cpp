#include "KelmPeerInfo.h"

#include "KelmParamText.h"
#include "zkNumber.h"

namespace KELM {

DetectorSerial::DetectorSerial() { clear(); }

void DetectorSerial::clear() {
    device.clear();
    busAddress = 255;
    detectMode = 0;
    detectDelay = 5;
}

DetectorSerial DetectorSerial::createDetector(const std::string& device, int detectMode) {
    DetectorSerial d;
    d.device = device;
    d.detectMode = detectMode;
    return d;
}

// A device name that the text cannot carry (a double quote or a zero byte)
// gives the empty text, which the serial detection refuses: written, it
// would probe another bus address or another device.
std::string DetectorSerial::toString() const {
    return ZkParameter::Writer()
        .keyword("COM")
        .value("Device", device)
        .number("BusAddress", busAddress)
        .number("DetectMode", detectMode)
        .number("DetectDelay", detectDelay)
        .text();
}

ListenerParam::ListenerParam() { clear(); }

void ListenerParam::clear() {
    type = 0;
    port = 20002;
    keepAlive = true;
    keepIdle = 1;
    keepCount = 5;
    keepInterval = 1;
}

void ListenerParam::setTcp(int port_, const std::string& ipAddress_, bool keepAlive_) {
    type = 1;
    port = port_;
    ipAddress = ipAddress_;
    keepAlive = keepAlive_;
}

ListenerParam ListenerParam::createTcpListenerParam(int port, const std::string& ipAddress, bool keepAlive) {
    ListenerParam p;
    p.setTcp(port, ipAddress, keepAlive);
    return p;
}

void ListenerParam::setTcpKeepAlive(int idle, int count, int interval) {
    keepAlive = true;
    keepIdle = idle;
    keepCount = count;
    keepInterval = interval;
}

// An address that the text cannot carry gives the empty text, as type 0 does.
std::string ListenerParam::toString() const {
    if (type != 1) return std::string();
    ZkParameter::Writer text;
    text.keyword("TCP").number("Port", port);
    if (!ipAddress.empty()) text.value("IpAddress", ipAddress);
    text.number("KeepAlive", keepAlive ? 1 : 0);
    if (keepAlive)
        text.number("KeepIdle", keepIdle).number("KeepCount", keepCount).number("KeepInterval", keepInterval);
    return text.text();
}

PeerInfo::PeerInfo() : port(0) {}

PeerInfo::PeerInfo(const std::string& address_, int port_) : address(address_), port(port_) {}

void PeerInfo::clear() {
    address.clear();
    port = 0;
}

std::string PeerInfo::toString() const { return address + ":" + std::to_string(port); }

void PeerInfo::fromString(const std::string& text) {
    clear();
    const ZkParameter::Map map = Internal::paramMap(text);
    if (map.find("tcp") == map.end()) return;
    std::string value;
    if (ZkParameter::valueOfTag(map, "peeraddress", value)) address = value;
    // A TCP port, or -1 for a peer without one (an unnamed unix-domain socket).
    if (ZkParameter::valueOfTag(map, "peerport", value) &&
        ZkNumber::read<int>(value, port, -1, 65535) != ZkNumber::Status::Ok)
        clear();
}

}  // namespace KELM
