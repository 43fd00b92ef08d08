#include "quirnUdpManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ios>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "zkHelper.h"
#include "zkNumber.h"
#include "zkParameter.h"

#define UDPM_LOG(message) QUIRN_MANAGER_LOG(this, message)

namespace {

template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The first N - 1 characters of value into the zeroed field.
template <size_t N>
void copyField(char (&field)[N], const std::string& value) {
    std::memcpy(field, value.data(), std::min(value.size(), N - 1));
}

// The ports a reader can listen on.
constexpr uint32_t kFirstPort = 1;
constexpr uint32_t kLastPort = 65535;

}  // namespace

ZkudpManager g_udpManager;

ZkudpManager* ZkudpManager::instance() { return &g_udpManager; }

ZkudpManager::ZkudpManager() = default;

int32_t ZkudpManager::setEventCallback(void* context, Callback callback) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        createLogger();
        UDPM_LOG("Set event callback: parent=0x" << std::hex << reinterpret_cast<uintptr_t>(context)
                                                << " cbEvent=0x" << reinterpret_cast<uintptr_t>(callback));
    } catch (...) {
        // What could be stored is stored.
    }
    // Outside the lock: setting waits for a running call of the earlier
    // callback, which may be inside an operation of its own.
    m_callback.set(context, callback);
    return 0;
}

// Each start and stop runs whole under the manager's order, its library
// calls included; m_mutex guards the discovery's members for setup.
int32_t ZkudpManager::startDiscover(int32_t mode, const char* address) {
    try {
        QuirnDiscoveryOrder::Turn turn(m_order);
        // From inside the callback, while another thread's stop ends the
        // discovery: this start comes before that stop.
        if (!turn.taken()) return QUIRN_ERR_TERMINATED;
        std::lock_guard<std::mutex> lock(m_mutex);
        begin();
        const int32_t usable = loadLibrary();
        if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
        if (m_discoveryMode > 0) return QUIRN_MANAGER_FAIL(QUIRN_ERR_ALREADY_STARTED);
        if (mode != 1 && mode != 2) return QUIRN_MANAGER_FAIL(QUIRN_ERR_UDP_PARAMETER);
        const int32_t libraryMode = mode;
        const std::string where = address != nullptr ? address : "";
        ZKUDP_DISCOVER_PARAM start{};
        start.version = 1;
        start.context = this;
        start.requestInterval = kRequestIntervalMs;
        start.readerTimeout = kReaderTimeoutMs;
        start.callback = &ZkudpManager::cbEvent;
        // Before the start: the library may report its first reader before
        // ZKUDP_Discover returns.
        m_delivering = true;
        const int r = m_lib->m_functions.ZKUDP_Discover(kStartCommand, libraryMode, 0, where.c_str(), &start);
        if (r < 0) {
            m_delivering = false;
            return QUIRN_MANAGER_FAIL(r);
        }
        m_libraryMode = libraryMode;
        m_discoveryMode = mode;
        m_discoveryAddress = where;
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkudpManager::stopDiscover() {
    try {
        {
            QuirnDiscoveryOrder::Turn turn(m_order);
            // From inside the callback, while another thread's stop ends the discovery.
            if (!turn.taken()) return 0;
            int32_t mode = 0;
            std::string address;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                begin();
                const int32_t usable = checkLibraryState();
                if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
                if (m_discoveryMode <= 0) return 0;
                m_delivering = false;
                mode = m_libraryMode;
                address = m_discoveryAddress;
            }
            int r = 0;
            {
                // Outside m_mutex, which the callback's setup takes: the
                // library waits for its thread to leave the callback.
                QuirnDiscoveryOrder::LibraryWait wait(m_order);
                r = m_lib->m_functions.ZKUDP_Discover(kStopCommand, mode, 0, address.c_str(), nullptr);
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (r < 0) {
                m_delivering = true;  // still running
                return QUIRN_MANAGER_FAIL(r);
            }
            m_discoveryMode = 0;
            m_libraryMode = 0;
            m_discoveryAddress.clear();
        }
        // Outside the order, as in setEventCallback; the callback pair stays.
        m_callback.wait();
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

ZkudpManager::~ZkudpManager() {
    try {
        m_delivering = false;
        if (m_discoveryMode > 0 && libraryReady())
            m_lib->m_functions.ZKUDP_Discover(kStopCommand, m_libraryMode, 0, m_discoveryAddress.c_str(), nullptr);
        m_discoveryMode = 0;
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

int32_t ZkudpManager::setup(const char* text, bool flag) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        begin();
        const int32_t usable = checkLibraryState();
        if (usable < 0) return QUIRN_MANAGER_FAIL(usable);
        if (m_discoveryMode <= 0) return QUIRN_MANAGER_FAIL(QUIRN_ERR_NOT_STARTED);
        std::unique_ptr<ZKUDP_READER_ITEM> item(new ZKUDP_READER_ITEM());
        if (!readerItemFromString(text, item.get(), flag)) return QUIRN_MANAGER_FAIL(QUIRN_ERR_UDP_PARAMETER);
        if (m_libraryMode != 1) return QUIRN_MANAGER_FAIL(QUIRN_ERR_UDP_PARAMETER);
        // The network the discovery runs on, in the ethernet block whatever
        // block the text fills; an address too long for the field is not cut.
        if (m_discoveryAddress.size() >= sizeof(item->ethernet.discoveryAddress))
            return QUIRN_MANAGER_FAIL(QUIRN_ERR_UDP_PARAMETER);
        copyField(item->ethernet.discoveryAddress, m_discoveryAddress);
        const int r = m_lib->m_functions.ZKUDP_Setup(kSetupCommand, item.get());
        return r < 0 ? QUIRN_MANAGER_FAIL(r) : 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

void ZkudpManager::cbEvent(void*, unsigned int status, unsigned int portType, ZKUDP_READER_ITEM* item) {
    ZkudpManager* self = instance();
    const bool set = self->m_callback.deliver([&](auto&& call) {
        // A report that begins after a stop delivers nothing: the stop waits
        // only for those that began before it.
        if (!self->m_delivering) return;
        if (status < 1 || status > 3) {
            QUIRN_MANAGER_ERROR(self, "Unknown event status: " << status);
            return;
        }
        if (portType != 1 && portType != 2) {
            QUIRN_MANAGER_ERROR(self, "Unknown port type: " << portType);
            return;
        }
        if (item == nullptr) {
            QUIRN_MANAGER_ERROR(self, "Event without reader item: state=" << status);
            return;
        }
        const std::string text = readerItemToString(static_cast<int>(portType), item);
        QUIRN_MANAGER_LOG(self, "Event-callback: state=" << status << " netConfig=" << text);
        call(static_cast<int32_t>(status), text);
    });
    if (!set) QUIRN_MANAGER_LOG(self, "No event-callback set");
}

std::string ZkudpManager::readerItemToString(int portType, const ZKUDP_READER_ITEM* item) {
    if (item == nullptr) return std::string();
    const ZKUDP_SETTINGS_BLOCK* block = nullptr;
    const char* netType = nullptr;
    if (portType == ZKUDP_PORT_ETHERNET && item->ethernetPresent != 0 && item->ethernet.valid != 0) {
        block = &item->ethernet;
        netType = "ethernet";
    } else if (portType == ZKUDP_PORT_WIFI && item->wifiPresent != 0 && item->wifi.valid != 0) {
        block = &item->wifi;
        netType = "wifi";
    } else {
        return std::string();
    }
    const uint32_t flags = block->presentFlags;
    // A double quote in a text field is written as an apostrophe: the reader
    // is reported with every other field as it came.
    ZkParameter::Writer text = ZkParameter::Writer::shown();
    text.keyword("TCP")
        .number("ReaderType", item->readerType)
        .value("DeviceId", ZkHelper::deviceIdToHexString(item->deviceId))
        .value("NetType", netType);
    if (flags & ZKUDP_HAS_MAC_ADDRESS) text.quoted("MacAddr", fieldText(block->macAddress));
    if (flags & ZKUDP_HAS_IP_ADDRESS) text.quoted("IpAddr", fieldText(block->ipAddress));
    // A port that is no TCP port (0, or past 65535) is left out: the text
    // reads back as the reader's record, never as one that fails.
    if ((flags & ZKUDP_HAS_PORT) && block->port >= kFirstPort && block->port <= kLastPort)
        text.number("Port", block->port);
    if (flags & ZKUDP_HAS_NET_MASK) text.quoted("NetMask", fieldText(block->netMask));
    if (flags & ZKUDP_HAS_GATEWAY) text.quoted("Gateway", fieldText(block->gateway));
    if (flags & ZKUDP_HAS_HOSTNAME) text.quoted("Hostname", fieldText(block->hostname));
    if (flags & ZKUDP_HAS_DOMAIN) text.quoted("Domain", fieldText(block->domain));
    text.number("EnableDhcp", (block->options & ZKUDP_OPT_DHCP) ? 1 : 0);
    text.number("EnableHostname", (block->options & ZKUDP_OPT_HOSTNAME) ? 1 : 0);
    return text.text();
}

bool ZkudpManager::readerItemFromString(const char* text, ZKUDP_READER_ITEM* item, bool flag) {
    if (item == nullptr) return false;
    std::memset(item, 0, sizeof(*item));
    if (text == nullptr) return false;
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    std::string value;
    if (!ZkParameter::valueOfTag(map, "nettype", value)) return false;
    ZKUDP_SETTINGS_BLOCK* block = nullptr;
    if (value == "ethernet") {
        item->ethernetPresent = 1;
        block = &item->ethernet;
    } else if (value == "wifi") {
        item->wifiPresent = 1;
        block = &item->wifi;
    } else {
        return false;
    }
    block->valid = 1;
    // From here on a value that the record cannot hold as given refuses the
    // whole text: cut or converted, it would set the reader to something else.
    const auto refuse = [item] {
        std::memset(item, 0, sizeof(*item));
        return false;
    };
    using Status = ZkNumber::Status;
    if (ZkParameter::valueOfTag(map, "readertype", value) &&
        ZkNumber::read<uint32_t>(value, item->readerType) != Status::Ok)
        return refuse();
    if (ZkParameter::valueOfTag(map, "deviceid", value)) {
        if (ZkNumber::readHex32(value, item->deviceId) != Status::Ok) return refuse();
        block->presentFlags |= ZKUDP_HAS_DEVICE_ID;
    }
    struct TextField {
        const char* key;
        char* field;
        size_t size;
        uint32_t flag;
    };
    const TextField texts[] = {
        {"macaddr", block->macAddress, sizeof(block->macAddress), ZKUDP_HAS_MAC_ADDRESS},
        {"ipaddr", block->ipAddress, sizeof(block->ipAddress), ZKUDP_HAS_IP_ADDRESS},
        {"port", nullptr, 0, ZKUDP_HAS_PORT},
        {"netmask", block->netMask, sizeof(block->netMask), ZKUDP_HAS_NET_MASK},
        {"gateway", block->gateway, sizeof(block->gateway), ZKUDP_HAS_GATEWAY},
        {"hostname", block->hostname, sizeof(block->hostname), ZKUDP_HAS_HOSTNAME},
        {"domain", block->domain, sizeof(block->domain), ZKUDP_HAS_DOMAIN},
    };
    for (const TextField& t : texts) {
        if (!ZkParameter::valueOfTag(map, t.key, value)) continue;
        if (t.field == nullptr) {
            if (ZkNumber::read<uint32_t>(value, block->port, kFirstPort, kLastPort) != Status::Ok) return refuse();
        } else {
            // Room for the terminating zero; nothing is cut.
            if (value.size() >= t.size) return refuse();
            std::memcpy(t.field, value.data(), value.size());
        }
        block->presentFlags |= t.flag;
    }
    block->options = ZKUDP_OPT_SET;
    if (ZkParameter::valueOfTag(map, "enabledhcp", value) && value == "1") block->options |= ZKUDP_OPT_DHCP;
    if (ZkParameter::valueOfTag(map, "enablehostname", value) && value == "1") block->options |= ZKUDP_OPT_HOSTNAME;
    if (flag) block->options |= ZKUDP_OPT_FLAG;
    return true;
}
