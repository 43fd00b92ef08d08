// UDP discovery manager: finds network readers and sends them network
// settings, through the UDP discovery library libzkudp.so.
#ifndef QUIRN_UDP_MANAGER_H
#define QUIRN_UDP_MANAGER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "quirnDeviceManager.h"

// One process-wide object, g_udpManager, built when the library is loaded.
// Its logger (reader handle 0) is created by the first of its operations; the
// UDP library is loaded by the first discovery start and stays loaded.
//
// Discovery events go to the callback pair stored with setEventCallback, on
// the library's thread, while a discovery runs: state 1 a reader found, 2 gone,
// 3 its record changed, with the reader text of readerItemToString. The pair
// outlives a stop. The callback may call every operation of the manager,
// stopDiscover and setEventCallback too.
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
    // later discoveries; always 0. Leaves the last error alone and needs no
    // library. Once it has returned, an earlier callback is not running on
    // another thread and is not called again.
    int32_t setEventCallback(void* context, Callback callback);
    // mode 1 or 2 (else -5023); -5032 while a discovery runs; the library is
    // loaded before either is checked. A null address counts as an empty one.
    // Starts and stops run one at a time, each whole; a start made from
    // inside the callback while another thread's stop is ending the discovery
    // comes before that stop and is refused with -5011.
    int32_t startDiscover(int32_t mode, const char* address);
    // 0 also when no discovery runs. Once it has returned, the callback is not
    // running on another thread and is not called again for this discovery.
    // A stop that the library refuses leaves the discovery running. A stop
    // made from inside the callback while another thread's stop is ending the
    // discovery returns 0 at once.
    int32_t stopDiscover();
    // Sends the settings of text (see readerItemFromString) with flag to the
    // reader, through the running discovery of mode 1: -5033 when none runs,
    // -5023 for a null text, a text that does not parse or holds a value that
    // does not fit, another mode, or a discovery address longer than 15
    // characters; nothing is sent then. 0 is the library's word that the
    // reader took the settings (the stand-in waits for its answer).
    int32_t setup(const char* text, bool flag);

    // The reader text of the ethernet (portType 1) or wifi (2) block of item:
    //   TCP:ReaderType=<u>:DeviceId=<X8>:NetType=ethernet|wifi[:MacAddr="…"][:IpAddr="…"]
    //   [:Port=<u>][:NetMask="…"][:Gateway="…"][:Hostname="…"][:Domain="…"]:EnableDhcp=0|1:EnableHostname=0|1
    // each optional entry written when its present flag is set, texts read
    // within their fields, a double quote inside one written as an
    // apostrophe. Empty for another port type, a null item, or a block not
    // present.
    static std::string readerItemToString(int portType, const ZKUDP_READER_ITEM* item);
    // Overwrites item from a settings text with the keys of the reader text
    // (matched without regard to case; the first of two equal keys counts).
    // False, with item all zero, for a null text, a NetType other than
    // exactly "ethernet" or "wifi" (or none), or a value the record cannot
    // hold as given: a DeviceId that is not wholly a hex number of at most 32
    // bits, a ReaderType or Port that is not wholly a decimal number within
    // 32 bits, or a text longer than its field (MacAddr 17 characters,
    // IpAddr, NetMask and Gateway 15, Hostname and Domain 255). Nothing is
    // cut or converted into another value.
    static bool readerItemFromString(const char* text, ZKUDP_READER_ITEM* item, bool flag);

    // The event function handed to the library in the start record.
    static void cbEvent(void* context, unsigned int status, unsigned int portType, ZKUDP_READER_ITEM* item);

private:
    std::mutex m_mutex;  // guards everything below but m_callback
    int32_t m_discoveryMode = 0;  // above 0 while a discovery runs; also while a stop calls the library
    int32_t m_libraryMode = 0;    // the mode handed to the library; 0 while idle
    std::string m_discoveryAddress;
    // Whether events reach the callback: set while a discovery runs, read by
    // the library's thread inside a report, so that a report that begins
    // after a stop delivers nothing (the stop waits for those before it).
    std::atomic<bool> m_delivering{false};
};

extern ZkudpManager g_udpManager;

#endif
