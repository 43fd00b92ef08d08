#include "KelmPeerInfo.h"

#include "KelmParamText.h"
#include "zkNumber.h"

namespace KELM {

using Internal::paramValue;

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

std::string DetectorSerial::toString() const {
    return "COM:Device=" + paramValue(device) + ":BusAddress=" + std::to_string(busAddress) +
           ":DetectMode=" + std::to_string(detectMode) + ":DetectDelay=" + std::to_string(detectDelay);
}

ListenerParam::ListenerParam() { clear(); }

void ListenerParam::clear() {
    type = 0;
    ipAddress.clear();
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

std::string ListenerParam::toString() const {
    if (type != 1) return std::string();
    std::string text = "TCP:Port=" + std::to_string(port);
    if (!ipAddress.empty()) text += ":IpAddress=" + paramValue(ipAddress);
    text += keepAlive ? ":KeepAlive=1" : ":KeepAlive=0";
    if (keepAlive)
        text += ":KeepIdle=" + std::to_string(keepIdle) + ":KeepCount=" + std::to_string(keepCount) +
                ":KeepInterval=" + std::to_string(keepInterval);
    return text;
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
