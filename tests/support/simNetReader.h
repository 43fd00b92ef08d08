// Simulated network reader: a test-side peer of UDP discovery on a loopback
// UDP port of its own (127.0.0.1, an ephemeral port).
//
// It answers every discovery request with the record of its one network port
// (ethernet or wifi), applies a setup sent to it and confirms it to its
// sender, and has fault knobs: fall silent (requests go unanswered), leave
// setups unconfirmed, or answer with raw bytes instead of its record
// (garbled, cut, oversized). Every request and setup is counted.
//
// Its datagram code is its own, written from the datagram format that the
// UDP library stand-in documents, never from the SDK:
//   request  "ZKUDP/1 DISCOVER\n"
//   answer   "ZKUDP/1 READER\n" + key=value lines
//   setup    "ZKUDP/1 SETUP\n" + key=value lines
//   confirm  "ZKUDP/1 SETUP-OK\n" + "device=<hex>\n", to the setup's sender
// with the keys device, type, net, mac, ip, mask, gateway, host, domain,
// tcpport, dhcp, hostnameon.
#ifndef KELM_SIM_NET_READER_H
#define KELM_SIM_NET_READER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sim {

struct NetSettings {
    uint32_t deviceId = 0;
    uint32_t readerType = 0;
    bool wifi = false;  // which port the reader answers for
    std::string mac;
    std::string ip;  // the reader's TCP address
    std::string mask;
    std::string gateway;
    std::string hostname;
    std::string domain;
    std::optional<uint32_t> tcpPort;
    bool dhcp = false;
    bool hostnameOn = false;
};

// The ethernet reader the discovery tests announce: type 91, named
// "reader-7", at 127.0.0.1/8, its TCP service on tcpPort.
inline NetSettings loopbackEthernetReader(uint32_t deviceId, uint32_t tcpPort = 10001) {
    NetSettings s;
    s.deviceId = deviceId;
    s.readerType = 91;
    s.mac = "00:11:22:33:44:55";
    s.ip = "127.0.0.1";
    s.mask = "255.0.0.0";
    s.hostname = "reader-7";
    s.tcpPort = tcpPort;
    return s;
}

class SimNetReader {
public:
    // Throws std::system_error when the socket cannot be set up.
    explicit SimNetReader(const NetSettings& settings);
    // Stops and joins its thread.
    ~SimNetReader();
    SimNetReader(const SimNetReader&) = delete;
    SimNetReader& operator=(const SimNetReader&) = delete;

    uint16_t port() const { return m_port; }

    NetSettings settings() const;
    void setSettings(const NetSettings& settings);
    // Silent: discovery requests go unanswered.
    void setSilent(bool silent);
    // Answers with these bytes instead of the record (none: the record).
    void setRawAnswer(std::optional<std::string> bytes);
    // Setups are applied and counted but not confirmed.
    void setSetupsUnconfirmed(bool unconfirmed);
    // Sends answer (its own record when none) to the sender of the last
    // request from a socket of its own on the loopback address ip (such as
    // 127.0.0.2), as another host would; false when nothing could be sent.
    bool answerFrom(const std::string& ip, std::optional<std::string> answer = std::nullopt);
    // Sends its record unasked, from its own socket, to the sender of the
    // last request (so a change is seen before the next request); false when
    // no request came yet.
    bool push();

    int requests() const { return m_requests.load(); }
    int setups() const;
    // The last setup as received.
    std::string lastSetup() const;
    // Waits until at least n requests (or setups) came, up to the deadline.
    bool waitForRequests(int n, std::chrono::milliseconds timeout) const;
    bool waitForSetups(int n, std::chrono::milliseconds timeout) const;

    // The answer datagram for these settings.
    static std::string answerFor(const NetSettings& settings);

private:
    void run();
    void handle(const std::string& datagram, const void* from, unsigned fromLength);
    bool applySetup(const std::string& body);

    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    NetSettings m_settings;
    bool m_silent = false;
    std::optional<std::string> m_rawAnswer;
    bool m_setupsUnconfirmed = false;
    bool m_haveRequester = false;
    unsigned char m_requester[16] = {};  // sockaddr_in of the last request's sender
    int m_setups = 0;
    std::string m_lastSetup;
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

}  // namespace sim

#endif
