// Network discovery: the record of a reader found on the local network, which
// also carries new network settings for that reader.
#ifndef KELM_UDP_MANAGER_H
#define KELM_UDP_MANAGER_H

#include <cstdint>
#include <string>

#include "KelmConnector.h"
#include "kelmExport.h"

namespace KELM {

// One network port of a reader: its identity and its network settings.
// The text form is a list of tag=value entries joined by ':', as the
// communication library's network discovery writes and reads them.
class KELM_API UdpNetConfig {
public:
    UdpNetConfig();

    // Identity to 0, the settings emptied and both flags false.
    void clear();
    // Empties only the settings (addresses, names, port 0); identity and
    // flags stay.
    void clearSetup();

    // Reader type, device id and network port type all not 0.
    bool isValid() const;
    bool isNewReader() const;
    bool isReaderGone() const;
    bool isReaderChanged() const;

    // Model name of readerType; empty for an unknown type.
    std::string readerTypeToString() const;
    // deviceId as 8 upper-case hex digits.
    std::string deviceIdToHexString() const;

    // TCP connector for ipAddress and port.
    Connector connectorViaIpAddress() const;
    // TCP connector for hostname + "." + domain and port; the "." is there
    // also when domain is empty.
    Connector connectorViaHostname() const;

    // "ReaderType=..:DeviceId=XXXXXXXX:NetType=ethernet|wifi", then the
    // non-empty texts MacAddr, IpAddr, NetMask, Gateway, Hostname, Domain in
    // double quotes and Port when above 0, and last EnableDhcp and
    // EnableHostname as 1 or 0. A double quote inside a text is written as
    // an apostrophe, so that the value cannot end early and spill entries of
    // its own. Empty for an invalid record or a network type other than 1, 2.
    std::string toString() const;
    // Clears, then reads the entries (tags without regard to case, a leading
    // "TCP" and a "State=new|gone|changed" entry accepted). Without a
    // NetType of "ethernet" or "wifi" the record stays cleared.
    void fromString(const std::string& text);

    int32_t state;        // 0 none, 1 new reader, 2 reader gone, 3 settings changed
    uint32_t readerType;  // reader-type code
    uint32_t deviceId;
    uint32_t netType;  // 1 ethernet, 2 wifi
    std::string macAddress;
    std::string ipAddress;
    int32_t port;  // TCP port of the reader
    std::string netMask;
    std::string gateway;
    std::string hostname;
    std::string domain;
    bool enableDhcp;
    bool enableHostname;
};

}  // namespace KELM

#endif
