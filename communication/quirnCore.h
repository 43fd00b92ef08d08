// Communication core of libquirn: error codes, the plug-in and listener bases,
// the per-channel stack with its connection lock, frame transmission and
// reception, and the reassembly queue for stream transports.
#ifndef QUIRN_CORE_H
#define QUIRN_CORE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zkProtocol.h"

class QuirnStack;
class QuirnReader;
class QuirnLogger;
class QuirnTransmit;
class QuirnReceive;

// Result codes of the library. Plug-ins add codes of their own.
enum QuirnError : int32_t {
    QUIRN_OK = 0,
    QUIRN_ERR_CREATE = -5001,
    QUIRN_ERR_INVALID_HANDLE = -5002,
    QUIRN_ERR_CONNECTION_PARAMETER = -5003,
    QUIRN_ERR_CONNECT_FAILED = -5004,
    QUIRN_ERR_DETECTION_PARAMETER = -5005,
    QUIRN_ERR_DETECTION_FAILED = -5006,
    QUIRN_ERR_DISCONNECT_FAILED = -5007,
    QUIRN_ERR_LISTENER_RUNNING = -5008,
    QUIRN_ERR_LISTENER_PARAMETER = -5009,
    QUIRN_ERR_NULL_POINTER = -5010,
    QUIRN_ERR_TERMINATED = -5011,
    QUIRN_ERR_DISCONNECTED_BY_PEER = -5012,
    QUIRN_ERR_RECEIVE_TIMEOUT = -5015,
    QUIRN_ERR_INVALID_FRAME = -5016,
    QUIRN_ERR_PAYLOAD_TOO_LARGE = -5017,
    QUIRN_ERR_NOT_CONNECTED = -5018,
    QUIRN_ERR_INVALID_PLUGIN_TYPE = -5020,
    QUIRN_ERR_CANNOT_LOAD_PLUGIN = -5021,
    QUIRN_ERR_PLUGIN_VERSION = -5022,
    QUIRN_ERR_UDP_PARAMETER = -5023,
    QUIRN_ERR_NOT_IMPLEMENTED = -5024,
    QUIRN_ERR_INVALID_LISTENER_TYPE = -5030,
    QUIRN_ERR_ALREADY_STARTED = -5032,
    QUIRN_ERR_NOT_STARTED = -5033,
    QUIRN_ERR_TERMINATING = -5040,
};

// A plug-in's receive returns this when no whole frame has arrived yet.
constexpr int32_t QUIRN_NO_DATA = static_cast<int32_t>(0x80000000u);

// Plug-in types, named by the first entry of a connector text.
enum QuirnPluginType : int32_t {
    QUIRN_PLUGIN_NONE = 0,
    QUIRN_PLUGIN_COM = 1,
    QUIRN_PLUGIN_USB = 2,
    QUIRN_PLUGIN_TCP = 3,
    QUIRN_PLUGIN_BLE = 4,
    QUIRN_PLUGIN_BLE_ALT = 5,
    QUIRN_PLUGIN_CUST = 10,
    QUIRN_PLUGIN_GADGET = 20,
};

// Static helpers of the library.
class Quirn {
public:
    static std::string errorText(int32_t code);
    static std::string versionText();
    static std::string toLowerString(const char* text);
    static std::string toUpperString(const char* text);
    // Wall-clock microseconds since the epoch, for time stamps. Deadlines use
    // the monotonic clock instead, so that setting the system time moves none.
    static int64_t currentTime_usec(long* seconds);
    static int32_t pluginTypeFromConnector(const char* connector);
};

// Abstract transport. A returned text belongs to the plug-in and stays valid
// until the next call on it; callers copy it at once.
//
// pliReceive must deliver exactly one whole frame per successful call, or
// QUIRN_NO_DATA after a short wait of its own when none has arrived; -5012
// means the peer closed the connection. pliReceive and pliTransmit may run at
// the same time on two threads; transmits never overlap.
class QuirnPlugin {
public:
    explicit QuirnPlugin(QuirnStack* stack) : m_stack(stack) {}
    virtual ~QuirnPlugin() = default;
    QuirnPlugin(const QuirnPlugin&) = delete;
    QuirnPlugin& operator=(const QuirnPlugin&) = delete;

    virtual const char* pliErrorText(int32_t code);
    virtual const char* pliLibraryVersion();
    virtual int32_t pliConnect(const char* connector) = 0;
    virtual int32_t pliAccept();
    virtual int32_t pliDisconnect(int32_t port) = 0;
    virtual int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) = 0;
    virtual int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) = 0;
    virtual int32_t pliPutParam(int32_t port, const char* name, const char* value);
    virtual int32_t pliGetParam(int32_t port, const char* name, char* buffer, uint32_t size);
    virtual int32_t pliLastError(int32_t port);

    int32_t m_type = QUIRN_PLUGIN_NONE;
    QuirnStack* m_stack;
    bool m_libraryLoaded = false;
    bool m_versionAccepted = false;
    std::atomic<int32_t> m_lastError{0};
};

// Abstract listener for readers that connect to the host.
class QuirnListener {
public:
    explicit QuirnListener(QuirnStack* stack) : m_stack(stack) {}
    virtual ~QuirnListener() = default;
    QuirnListener(const QuirnListener&) = delete;
    QuirnListener& operator=(const QuirnListener&) = delete;

    virtual int32_t start(const char* parameter) = 0;
    virtual void stop() = 0;

    int32_t m_type = 0;
    QuirnStack* m_stack;
    bool m_libraryLoaded = false;
    bool m_versionAccepted = false;
    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_stop{false};
};

// Held exactly while a channel is connected. Taken and released on different
// threads (a connect takes it, the channel thread that ends the connection
// releases it), so it is a binary semaphore, not a mutex.
class QuirnConnectionLock {
public:
    bool tryTake();
    bool takeFor(int milliseconds);
    void release();
    // True when the lock is held (the channel is connected); takes and releases it.
    bool isHeld();

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_held = false;
};

// One channel of a reader object: "SingleCh" in one-port mode, "AppCh" and
// "RdrCh" in two-port mode.
class QuirnStack {
public:
    using AcceptFunction = int32_t (*)(QuirnStack* stack);

    QuirnStack();
    ~QuirnStack();
    QuirnStack(const QuirnStack&) = delete;
    QuirnStack& operator=(const QuirnStack&) = delete;

    void init();
    // Keeps the plug-in's last error and its text, then deletes the plug-in
    // under the transmit mutex. The port handle is left to the caller.
    void removePlugin();
    void removeListener();
    void clearPluginError();
    // Text for a code; the result is a copy, so concurrent requests on one
    // stack and a removal of its plug-in cannot overwrite it while in use.
    std::string errorText(int32_t code);

    std::atomic<int32_t> m_readerHandle{-1};
    std::atomic<int32_t> m_portHandle{-1};
    unsigned char m_generation = ZkProt::kGenAdvanced;
    std::string m_connector;
    unsigned char m_busAddress = 0xFF;
    std::string m_channelName;
    QuirnReader* m_reader = nullptr;
    QuirnTransmit* m_transmitter = nullptr;
    QuirnReceive* m_receiver = nullptr;
    std::unique_ptr<QuirnPlugin> m_plugin;
    std::unique_ptr<QuirnListener> m_listener;
    AcceptFunction m_acceptFunction = nullptr;
    std::atomic<int32_t> m_acceptedPluginType{0};
    std::string m_acceptedPeer;
    QuirnLogger* m_logger = nullptr;
    QuirnConnectionLock m_connectionLock;

private:
    std::mutex m_textMutex;  // guards the plug-in's text calls and the kept error
    int32_t m_removedPluginError = 0;
    std::string m_removedPluginErrorText;
};

// Sends one built frame through the stack's plug-in; transmits never overlap.
class QuirnTransmit {
public:
    explicit QuirnTransmit(QuirnStack* stack) : m_stack(stack) {}
    int32_t transmitProtocol(const ZkProt* frame);

    QuirnStack* m_stack;
    std::mutex m_mutex;
};

// Asks the stack's plug-in for the next whole frame until one arrives, an
// error occurs, the deadline passes or a terminate request comes.
//
// The terminate flag stays set until the channel starts again (reset), so a
// request that comes just before a receive begins is not lost.
class QuirnReceive {
public:
    explicit QuirnReceive(QuirnStack* stack) : m_stack(stack) {}
    int32_t receiveProtocol(ZkProt* frame);
    // Ends a running receive with -5011, and every later one until reset().
    void terminate();
    void reset();
    bool isTerminated() const { return m_terminate.load(); }
    // Waits up to the given time or until terminate(); never busy.
    void pause(int milliseconds);

    QuirnStack* m_stack;
    std::atomic<int32_t> m_receiveTimeout{-1};  // milliseconds; 0 or less: no limit

private:
    std::atomic<bool> m_terminate{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// Reassembly queue for stream transports that carry advanced or enhanced frames.
class QuirnProtQueue {
public:
    // Smallest frame with a 16-bit length field: advanced with one payload byte.
    static constexpr uint32_t kMinFrame = 7;

    unsigned char* next(uint32_t n);
    void addSize(uint32_t n);
    // Length of the whole frame copied to buffer, 0 when none is complete yet.
    // A header that does not start with the advanced or enhanced marker, or whose
    // length field is below the smallest frame or above the largest (or above the
    // caller's buffer), is corrupt: one byte is dropped and the search goes on.
    uint32_t popProtocol(unsigned char* buffer, uint32_t size);
    void clear();
    uint32_t filled() const { return m_filled; }

private:
    std::vector<unsigned char> m_bytes;
    uint32_t m_filled = 0;
};

#endif
