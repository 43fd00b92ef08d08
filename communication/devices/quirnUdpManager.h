// UDP discovery manager: finds network readers and sends them network
// settings, through the UDP discovery library libzkudp.so.
#ifndef QUIRN_UDP_MANAGER_H
#define QUIRN_UDP_MANAGER_H

#include <cstdint>
#include <mutex>
#include <string>

#include "quirnDeviceManager.h"

// One process-wide object, g_udpManager, built when the library is loaded.
// Its logger (reader handle 0) is created by the first of its operations; the
// UDP library is loaded by the first discovery start.
//
// Discovery events go to the callback set with setEventCallback, on the
// library's thread, with the library's status (1 found, 2 gone, 3 changed) and
// the record text
//   Device-ID=<eight hex digits>:ReaderType=<decimal>:PortType=<1 ethernet, 2 wifi>
//   :MacAddress="<mac>":IpAddress=<address>
// (one line; the MAC address and IP address of the port the event is about).
// The callback may call every operation of the manager, stopDiscover and
// setEventCallback too.
class ZkudpManager : public QuirnDiscoveryManager<ZkudpManagerLib> {
public:
    static constexpr int kStartCommand = ZKUDP_CMD_START_DISCOVER;
    static constexpr int kStopCommand = ZKUDP_CMD_STOP_DISCOVER;
    static constexpr int kSetupCommand = 1;
    static constexpr uint32_t kRequestIntervalMs = 500;
    static constexpr uint32_t kReaderTimeoutMs = 2000;

    static ZkudpManager* instance();

    ZkudpManager();
    // Stops a discovery that still runs, so that the library calls no more.
    ~ZkudpManager();

    // Stores context and callback (null included) for the events of this and
    // later discoveries; always 0. Once it has returned, an earlier callback is
    // not running on another thread and is not called again.
    int32_t setEventCallback(void* context, Callback callback);
    // mode 1 or 2 (else -5023); -5032 while a discovery runs. A null address
    // counts as an empty one.
    int32_t startDiscover(int32_t mode, const char* address);
    // 0 also when no discovery runs. Once it has returned, the callback is not
    // running on another thread and is not called again for this discovery.
    int32_t stopDiscover();
    // Sends the settings of text (see settingsFromText) to its reader, through
    // the running discovery of mode 1 (-5033 when none runs; -5023 for another
    // mode or a text that does not parse).
    int32_t setup(const char* text, bool flag);

    // Network settings of one reader port from colon-separated tag=value
    // entries, tags matched without regard to case (a value holding a colon,
    // such as a MAC address, goes in double quotes):
    //   deviceid     required, 1 to 8 hex digits
    //   readertype   decimal, default 0
    //   porttype     1 ethernet (default) or 2 wifi: the block that is filled
    //   macaddress   at most 17 characters
    //   ipaddress, netmask, gateway   IPv4 addresses in dotted form
    //   hostname, domain              at most 255 characters each
    //   port         1 to 65535
    //   dhcp         off or 0 for off, any other value for on
    // Each entry given sets its present flag; flag sets the option bit
    // ZKUDP_OPT_FLAG, dhcp on ZKUDP_OPT_DHCP. False for a null text, a missing
    // device id, an unknown tag or a value that does not fit; item is then
    // left cleared.
    static bool settingsFromText(const char* text, bool flag, ZKUDP_READER_ITEM& item);
    static std::string recordText(unsigned int portType, const ZKUDP_READER_ITEM& item);

private:
    static void eventHandler(void* context, unsigned int status, unsigned int portType, ZKUDP_READER_ITEM* item);

    // The locked parts of startDiscover: the checks and the load, then the start.
    int32_t prepare(int32_t mode, const std::string& address, void*& context, Callback& callback);
    int32_t discover(int32_t mode, const std::string& address);

    std::mutex m_mutex;  // serialises the operations; guards everything below but m_callback
    bool m_running = false;
    int32_t m_mode = 0;
    std::string m_address;
    // What setEventCallback stored.
    void* m_eventContext = nullptr;
    Callback m_eventCallback = nullptr;
    // Where the events go: the stored callback while a discovery runs, none otherwise.
};

extern ZkudpManager g_udpManager;

#endif
