// The other ways a connection comes about: a serial detection, a TCP listener
// on the host to which readers connect, and the reader that connected to it.
// Each carries the text form that crosses to the communication library.
#ifndef KELM_PEER_INFO_H
#define KELM_PEER_INFO_H

#include <string>

#include "kelmExport.h"

namespace KELM {

// What the serial detection probes.
class KELM_API DetectorSerial {
public:
    DetectorSerial();
    // device empty, busAddress 255, detectMode 0, detectDelay 5.
    void clear();
    static DetectorSerial createDetector(const std::string& device, int detectMode);
    // "COM:Device=..:BusAddress=..:DetectMode=..:DetectDelay=..", the device
    // in double quotes when it holds a colon or white space; empty for a
    // device with a double quote or a zero byte, which the text cannot carry
    // (the detection then refuses the text with -5005).
    std::string toString() const;

    std::string device;
    int busAddress;
    int detectMode;   // handed to the detection unchanged
    int detectDelay;  // handed to the detection unchanged
};

// A TCP listener on the host (the reader is the TCP client).
class KELM_API ListenerParam {
public:
    // ipAddress empty, the rest as clear().
    ListenerParam();
    // type 0, port 20002, keep-alive on with 1 s idle, 5 probes, 1 s
    // interval; ipAddress keeps its text.
    void clear();
    // type 1; the three keep-alive times stay as they are.
    void setTcp(int port, const std::string& ipAddress, bool keepAlive);
    static ListenerParam createTcpListenerParam(int port, const std::string& ipAddress, bool keepAlive);
    // Switches keep-alive on with these times; type unchanged.
    void setTcpKeepAlive(int idle, int count, int interval);
    // "TCP:Port=..[:IpAddress=..]:KeepAlive=1:KeepIdle=..:KeepCount=..:KeepInterval=.."
    // or "...:KeepAlive=0"; empty unless type is 1. An address holding a colon
    // (IPv6) stands in double quotes; an address with a double quote or a
    // zero byte gives the empty text (the listener start refuses it with
    // -5009).
    std::string toString() const;

    int type;  // 0 none, 1 TCP listener
    std::string ipAddress;  // local address, empty for any
    int port;
    bool keepAlive;
    int keepIdle;      // s before the first probe
    int keepCount;     // unanswered probes before the connection is dropped
    int keepInterval;  // s between probes
};

// Address and port of a reader that connected to a listener.
class KELM_API PeerInfo {
public:
    PeerInfo();
    PeerInfo(const std::string& address, int port);
    void clear();
    // address + ":" + port.
    std::string toString() const;
    // Reads the listener's peer text "TCP:PeerAddress=..:PeerPort=.." (keys
    // without regard to case, quoted values allowed); a text without the TCP
    // item leaves the cleared peer.
    void fromString(const std::string& text);

    std::string address;
    int port;
};

}  // namespace KELM

#endif
