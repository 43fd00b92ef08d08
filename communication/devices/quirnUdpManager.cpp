#include "quirnUdpManager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "zkHelper.h"
#include "zkParameter.h"

#define UDPM_LOG(message) QUIRN_LOG(log(), QuirnLogger::kLogUdpManager, message)

namespace {

bool isHex(const std::string& text, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return false;
    for (const char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    return true;
}

bool unsignedIn(const std::string& text, unsigned long low, unsigned long high, unsigned long& out) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])) == 0) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

// Copies text into a fixed field, keeping room for the terminating zero.
template <size_t N>
bool copyField(char (&field)[N], const std::string& text) {
    if (text.size() >= N) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

template <size_t N>
bool copyIpv4(char (&field)[N], const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && copyField(field, text);
}

template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

ZkudpManager g_udpManager;

ZkudpManager* ZkudpManager::instance() { return &g_udpManager; }

ZkudpManager::ZkudpManager() : QuirnDiscoveryManager(QuirnLogger::kLogUdpManager) {}

int32_t ZkudpManager::setEventCallback(void* context, Callback callback) {
    bool running = false;
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_eventContext = context;
        m_eventCallback = callback;
        running = m_running;
        logger();
        UDPM_LOG("setEventCallback " << (callback != nullptr ? "set" : "cleared"));
    } catch (...) {
        // What could be stored is stored.
    }
    // Outside the lock: setting waits for a running call of the earlier
    // callback, which may be inside an operation of its own. Without a
    // discovery nothing is delivered, but a call may still be finishing.
    if (running)
        m_callback.set(context, callback);
    else
        m_callback.clear();
    return 0;
}

int32_t ZkudpManager::prepare(int32_t mode, const std::string& address, void*& context, Callback& callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    begin();
    UDPM_LOG("startDiscover mode=" << mode << " address=" << address);
    const int32_t usable = useLibrary(true);
    if (usable < 0) return fail(usable);
    if (m_running) return fail(QUIRN_ERR_ALREADY_STARTED);
    if (mode != 1 && mode != 2) return fail(QUIRN_ERR_UDP_PARAMETER);
    context = m_eventContext;
    callback = m_eventCallback;
    return 0;
}

int32_t ZkudpManager::discover(int32_t mode, const std::string& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) return fail(QUIRN_ERR_ALREADY_STARTED);
    ZKUDP_DISCOVER_PARAM start{};
    start.version = 1;
    start.context = this;
    start.requestInterval = kRequestIntervalMs;
    start.readerTimeout = kReaderTimeoutMs;
    start.callback = &ZkudpManager::eventHandler;
    const int r = m_lib->m_functions.ZKUDP_Discover(kStartCommand, mode, 0, address.c_str(), &start);
    if (r < 0) return fail(r);
    m_running = true;
    m_mode = mode;
    m_address = address;
    return 0;
}

int32_t ZkudpManager::startDiscover(int32_t mode, const char* address) {
    try {
        const std::string where = address != nullptr ? address : "";
        void* context = nullptr;
        Callback callback = nullptr;
        const int32_t prepared = prepare(mode, where, context, callback);
        if (prepared < 0) return prepared;
        // Before the start, so that the first event finds it; outside the lock,
        // since setting it waits for a running call of the earlier one.
        m_callback.set(context, callback);
        const int32_t r = discover(mode, where);
        if (r < 0 && r != QUIRN_ERR_ALREADY_STARTED) m_callback.clear();
        return r;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkudpManager::stopDiscover() {
    try {
        int32_t r = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            begin();
            UDPM_LOG("stopDiscover");
            const int32_t usable = useLibrary(false);
            if (usable < 0) return fail(usable);
            if (m_running) {
                r = m_lib->m_functions.ZKUDP_Discover(kStopCommand, m_mode, 0, m_address.c_str(), nullptr);
                m_running = false;
                m_mode = 0;
                m_address.clear();
                if (r < 0) fail(r);
            }
        }
        // Also without a discovery: a call (from a discovery the callback
        // stopped itself) may still be finishing.
        m_callback.clear();
        return r < 0 ? r : 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

ZkudpManager::~ZkudpManager() {
    try {
        if (m_running && libraryReady())
            m_lib->m_functions.ZKUDP_Discover(kStopCommand, m_mode, 0, m_address.c_str(), nullptr);
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

int32_t ZkudpManager::setup(const char* text, bool flag) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        begin();
        UDPM_LOG("setup " << (text != nullptr ? text : "(null)"));
        const int32_t usable = useLibrary(false);
        if (usable < 0) return fail(usable);
        if (!m_running) return fail(QUIRN_ERR_NOT_STARTED);
        std::unique_ptr<ZKUDP_READER_ITEM> item(new ZKUDP_READER_ITEM());
        if (m_mode != 1 || !settingsFromText(text, flag, *item)) return fail(QUIRN_ERR_UDP_PARAMETER);
        // The reader answers on the network the discovery runs on; a longer
        // text than the field holds is no IPv4 address and is cut.
        const size_t n = std::min(m_address.size(), sizeof(item->ethernet.discoveryAddress) - 1);
        std::memcpy(item->ethernet.discoveryAddress, m_address.data(), n);
        item->ethernet.discoveryAddress[n] = '\0';
        const int r = m_lib->m_functions.ZKUDP_Setup(kSetupCommand, item.get());
        return r < 0 ? fail(r) : 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

bool ZkudpManager::settingsFromText(const char* text, bool flag, ZKUDP_READER_ITEM& item) {
    item = ZKUDP_READER_ITEM();
    if (text == nullptr) return false;
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    std::string value;
    if (!ZkParameter::valueOfTag(map, "deviceid", value) || !isHex(value, 8)) return false;
    ZKUDP_READER_ITEM parsed{};
    parsed.deviceId = ZkHelper::deviceIdFromHexString(value);
    unsigned long number = 0;
    unsigned long portType = 1;
    if (ZkParameter::valueOfTag(map, "porttype", value) && !unsignedIn(value, 1, 2, portType)) return false;
    ZKUDP_SETTINGS_BLOCK& block = portType == 2 ? parsed.wifi : parsed.ethernet;
    (portType == 2 ? parsed.wifiPresent : parsed.ethernetPresent) = 1;
    block.valid = 1;
    block.presentFlags = ZKUDP_HAS_DEVICE_ID;
    block.options = flag ? ZKUDP_OPT_FLAG : 0;
    for (const auto& entry : map) {
        const std::string& tag = entry.first;
        const std::string& v = entry.second;
        bool ok = true;
        if (tag == "deviceid" || tag == "porttype") {
            continue;
        } else if (tag == "readertype") {
            ok = unsignedIn(v, 0, UINT32_MAX, number);
            parsed.readerType = static_cast<uint32_t>(number);
        } else if (tag == "macaddress") {
            ok = !v.empty() && copyField(block.macAddress, v);
            block.presentFlags |= ZKUDP_HAS_MAC_ADDRESS;
        } else if (tag == "ipaddress") {
            ok = copyIpv4(block.ipAddress, v);
            block.presentFlags |= ZKUDP_HAS_IP_ADDRESS;
        } else if (tag == "netmask") {
            ok = copyIpv4(block.netMask, v);
            block.presentFlags |= ZKUDP_HAS_NET_MASK;
        } else if (tag == "gateway") {
            ok = copyIpv4(block.gateway, v);
            block.presentFlags |= ZKUDP_HAS_GATEWAY;
        } else if (tag == "hostname") {
            ok = copyField(block.hostname, v);
            block.presentFlags |= ZKUDP_HAS_HOSTNAME;
        } else if (tag == "domain") {
            ok = copyField(block.domain, v);
            block.presentFlags |= ZKUDP_HAS_DOMAIN;
        } else if (tag == "port") {
            ok = unsignedIn(v, 1, 65535, number);
            block.port = static_cast<uint32_t>(number);
            block.presentFlags |= ZKUDP_HAS_PORT;
        } else if (tag == "dhcp") {
            if (v != "off" && v != "0") block.options |= ZKUDP_OPT_DHCP;
        } else {
            ok = false;  // a misspelt tag must not be dropped silently from a network setup
        }
        if (!ok) return false;
    }
    item = parsed;
    return true;
}

std::string ZkudpManager::recordText(unsigned int portType, const ZKUDP_READER_ITEM& item) {
    const ZKUDP_SETTINGS_BLOCK& block = portType == ZKUDP_PORT_WIFI ? item.wifi : item.ethernet;
    return "Device-ID=" + ZkHelper::deviceIdToHexString(item.deviceId) +
           ":ReaderType=" + std::to_string(item.readerType) + ":PortType=" + std::to_string(portType) +
           ":MacAddress=\"" + fieldText(block.macAddress) + "\":IpAddress=" + fieldText(block.ipAddress);
}

void ZkudpManager::eventHandler(void* context, unsigned int status, unsigned int portType, ZKUDP_READER_ITEM* item) {
    auto* self = static_cast<ZkudpManager*>(context);
    if (self == nullptr || item == nullptr) return;
    self->m_callback.report(static_cast<int32_t>(status), [&] { return recordText(portType, *item); });
}
