// Network discovery: readers on the local network, found through the
// communication library's UDP discovery, and new network settings sent to
// one of them. The record of a reader found also carries the settings.
//
// Every event (reader new, gone, or its settings changed) is kept as a text
// in a process-wide queue (at most 1000 after startDiscover, the oldest
// dropped); the listener hears once per queued event that one is waiting,
// and the application takes the events with popDiscover.
#ifndef KELM_UDP_MANAGER_H
#define KELM_UDP_MANAGER_H

#include <cstdint>
#include <string>

#include "KelmConnector.h"
#include "kelmExport.h"

namespace KELM {

// Implemented by the application. onUdpEvent is called once per queued
// event, on a thread of the library's own, one call at a time.
class KELM_API IUdpListener {
public:
    virtual ~IUdpListener() = default;
    virtual void onUdpEvent() {}
};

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
    // EnableHostname as 1 or 0. Empty for an invalid record, a network type
    // other than 1, 2, a port past 65535, or a text with a double quote or a
    // zero byte, which the text cannot carry (the first would end the value
    // early and spill entries of its own, the second cut the entries behind
    // it).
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

class KELM_API UdpManager {
public:
    // Sets the listener (may be null), empties the queue, sets its maximum to
    // 1000, hands the communication library its callback and starts its
    // discovery with mode and address unchanged; returns that start's result.
    static int startDiscover(int mode, const std::string& address, IUdpListener* listener);
    // Clears the listener, then stops the discovery, which takes the
    // communication library's callback back, and only then empties the
    // queue; returns the stop's result. Once it has returned nothing is
    // queued, and no call of the listener runs (except the one this is made
    // from) or follows.
    //
    // Starts and stops run one at a time: from several threads at once they
    // end in the state of the one that ran last, running with its listener
    // or stopped.
    static int stopDiscover();
    // Events waiting in the queue.
    static int readerCount();
    // Takes the oldest event; a cleared record (not valid) when none waits.
    static UdpNetConfig popDiscover();
    // Sends the record's settings with the flag to the reader of its device
    // id, through the running discovery (started in mode 1), and returns the
    // communication library's result: -5033 without a discovery, -5023 for
    // an invalid record, a value too long for its field (MAC address 17
    // characters, IP address, net mask and gateway 15, host name and domain
    // 255) or a value with a double quote or a zero byte, which the settings
    // text cannot carry; nothing is sent then. 0 means that the UDP library reports the
    // settings delivered and confirmed by the reader: the stand-in
    // libzkudp.so sends them to the address the reader was discovered at and
    // waits up to one second for the reader's answer, failing with -1307
    // without it (a reader gone, silent or no longer listening). Whether the
    // reader applied them shows in its next record: a changed event.
    static int setup(const UdpNetConfig& config, bool flag);
    static int lastError();
    static std::string lastErrorText();
};

}  // namespace KELM

#endif
