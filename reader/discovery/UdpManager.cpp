#include "UdpManager.h"

#include "DiscoveryEvents.h"
#include "HexConvert.h"
#include "KelmRdrId.h"
#include "quirn.h"
#include "zkNumber.h"
#include "zkParameter.h"

namespace KELM {

namespace {

constexpr int32_t kUdpManager = -4;  // the network discovery's pseudo-handle

// Created on first use and never destroyed: the UDP library's thread may
// still report while static objects are destroyed when the application
// never stopped the discovery.
Internal::DiscoveryEvents& udpEvents() {
    static Internal::DiscoveryEvents* events = new Internal::DiscoveryEvents;
    return *events;
}

void callUdpListener(void* listener) { static_cast<IUdpListener*>(listener)->onUdpEvent(); }

void cbUdpEvent(void* /*context*/, int32_t state, const char* text) { udpEvents().report(state, text, true); }

void addText(ZkParameter::Writer& text, const char* tag, const std::string& value) {
    if (!value.empty()) text.quoted(tag, value);
}

// The TCP ports of a record; 0 stands for none given.
constexpr int32_t kLastPort = 65535;

}  // namespace

UdpNetConfig::UdpNetConfig() { clear(); }

void UdpNetConfig::clear() {
    state = 0;
    readerType = 0;
    deviceId = 0;
    netType = 0;
    clearSetup();
    enableDhcp = false;
    enableHostname = false;
}

void UdpNetConfig::clearSetup() {
    macAddress.clear();
    ipAddress.clear();
    port = 0;
    netMask.clear();
    gateway.clear();
    hostname.clear();
    domain.clear();
}

bool UdpNetConfig::isValid() const { return readerType != 0 && deviceId != 0 && netType != 0; }
bool UdpNetConfig::isNewReader() const { return state == 1; }
bool UdpNetConfig::isReaderGone() const { return state == 2; }
bool UdpNetConfig::isReaderChanged() const { return state == 3; }

std::string UdpNetConfig::readerTypeToString() const { return ReaderType::toString(readerType); }

std::string UdpNetConfig::deviceIdToHexString() const { return Utility::HexConvert::toString(deviceId, 8); }

Connector UdpNetConfig::connectorViaIpAddress() const { return Connector::createTcpConnector(ipAddress, port); }

Connector UdpNetConfig::connectorViaHostname() const {
    return Connector::createTcpConnector(hostname + "." + domain, port);
}

// A text field with a double quote or a zero byte, which the text cannot
// carry, gives the empty text as well: written, it would read back as other
// settings (the zero byte cuts the entries behind it, DHCP among them).
std::string UdpNetConfig::toString() const {
    // A port past the last TCP port would not read back: no text rather
    // than a record that loads as another.
    if (!isValid() || (netType != 1 && netType != 2) || port > kLastPort) return std::string();
    ZkParameter::Writer text;
    text.number("ReaderType", readerType)
        .value("DeviceId", deviceIdToHexString())
        .value("NetType", netType == 1 ? "ethernet" : "wifi");
    addText(text, "MacAddr", macAddress);
    addText(text, "IpAddr", ipAddress);
    if (port > 0) text.number("Port", port);
    addText(text, "NetMask", netMask);
    addText(text, "Gateway", gateway);
    addText(text, "Hostname", hostname);
    addText(text, "Domain", domain);
    text.number("EnableDhcp", enableDhcp ? 1 : 0).number("EnableHostname", enableHostname ? 1 : 0);
    return text.text();
}

void UdpNetConfig::fromString(const std::string& text) {
    clear();
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    std::string value;
    if (!ZkParameter::valueOfTag(map, "nettype", value)) return;
    if (value == "ethernet")
        netType = 1;
    else if (value == "wifi")
        netType = 2;
    else
        return;
    if (ZkParameter::valueOfTag(map, "state", value))
        state = value == "new" ? 1 : value == "gone" ? 2 : value == "changed" ? 3 : 0;
    // A number that is not its field's whole value leaves the cleared,
    // invalid record: read in part, it would make another reader's record.
    using Status = ZkNumber::Status;
    if ((ZkParameter::valueOfTag(map, "readertype", value) && ZkNumber::read(value, readerType) != Status::Ok) ||
        (ZkParameter::valueOfTag(map, "deviceid", value) && ZkNumber::readHex32(value, deviceId) != Status::Ok) ||
        (ZkParameter::valueOfTag(map, "port", value) && ZkNumber::read(value, port, 0, kLastPort) != Status::Ok)) {
        clear();
        return;
    }
    ZkParameter::valueOfTag(map, "macaddr", macAddress);
    ZkParameter::valueOfTag(map, "ipaddr", ipAddress);
    ZkParameter::valueOfTag(map, "netmask", netMask);
    ZkParameter::valueOfTag(map, "gateway", gateway);
    ZkParameter::valueOfTag(map, "hostname", hostname);
    ZkParameter::valueOfTag(map, "domain", domain);
    if (ZkParameter::valueOfTag(map, "enabledhcp", value)) enableDhcp = value == "1";
    if (ZkParameter::valueOfTag(map, "enablehostname", value)) enableHostname = value == "1";
}

int UdpManager::startDiscover(int mode, const std::string& address, IUdpListener* listener) {
    return udpEvents().start(listener, &callUdpListener, [&] {
        QUIRN_UdpManagerSetEventCallback(listener, &cbUdpEvent);
        return QUIRN_UdpManagerStartDiscover(mode, address.c_str());
    });
}

int UdpManager::stopDiscover() {
    return udpEvents().stop([] {
        // Returns once no event of the communication library is being reported.
        QUIRN_UdpManagerSetEventCallback(nullptr, nullptr);
        return QUIRN_UdpManagerStopDiscover();
    });
}

int UdpManager::readerCount() { return udpEvents().count(); }

UdpNetConfig UdpManager::popDiscover() {
    UdpNetConfig config;
    std::string text;
    if (udpEvents().pop(text)) config.fromString(text);
    return config;
}

int UdpManager::setup(const UdpNetConfig& config, bool flag) {
    // A record the text cannot carry (a port that is no TCP port, a double
    // quote or a zero byte in a text) goes as the empty text, which the
    // communication library refuses with its parameter code (after its own
    // checks of library and discovery) without sending anything.
    const bool carried = config.port >= 0 && config.port <= kLastPort;
    const std::string text = carried ? config.toString() : std::string();
    return QUIRN_UdpManagerSetup(text.c_str(), flag);
}

int UdpManager::lastError() { return QUIRN_GetLastError(kUdpManager); }

std::string UdpManager::lastErrorText() { return Internal::discoveryErrorText(kUdpManager); }

}  // namespace KELM
