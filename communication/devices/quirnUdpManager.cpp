#include "quirnUdpManager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include "quirnCore.h"
#include "quirnLogger.h"
#include "quirnManagerText.h"
#include "zkHelper.h"
#include "zkParameter.h"

#define UDPM_LOG(message) QUIRN_LOG(m_logger.get(), QuirnLogger::kLogUdpManager, message)
#define UDPM_ERROR(message) QUIRN_LOG_ERROR(m_logger.get(), QuirnLogger::kLogUdpManager, message)

namespace {

constexpr const char* kNoError = "Ok, no error";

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

ZkudpManager::ZkudpManager() : m_lastErrorText(kNoError) {}

ZkudpManager::~ZkudpManager() = default;

QuirnLogger* ZkudpManager::logger() {
    if (!m_logger) m_logger.reset(new QuirnLogger(0));
    return m_logger.get();
}

void ZkudpManager::resetError() {
    m_lastError = 0;
    m_lastErrorText = kNoError;
}

int32_t ZkudpManager::fail(int32_t code) {
    m_lastError = code;
    m_lastErrorText = quirnManagerErrorText(code, m_lib.get(), [&](int32_t c) {
        return quirnBufferedErrorText(m_lib->m_functions.ZKUDP_GetErrorText, c, ZKUDP_ERROR_TEXT_SIZE);
    });
    UDPM_ERROR(m_lastErrorText);
    return code;
}

int32_t ZkudpManager::useLibrary(bool load) {
    if (load) {
        if (!m_lib) m_lib.reset(new ZkudpManagerLib());
        // Loaded once and kept: a reload would close the library under a running discovery.
        if (!m_lib->isValid() && !m_lib->load()) UDPM_ERROR("Load ZKUDP failed: " << m_lib->versionInfo());
    }
    if (!m_lib || !m_lib->isValid()) return QUIRN_ERR_CANNOT_LOAD_PLUGIN;
    if (!m_lib->isVersionMatching()) return QUIRN_ERR_PLUGIN_VERSION;
    return 0;
}

int32_t ZkudpManager::setEventCallback(void* context, Callback callback) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        logger();
        UDPM_LOG("setEventCallback " << (callback != nullptr ? "set" : "cleared"));
    } catch (...) {
        // The callback is stored all the same.
    }
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_context = context;
    m_callback = callback;
    return 0;
}

int32_t ZkudpManager::startDiscover(int32_t mode, const char* address) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        resetError();
        logger();
        const std::string where = address != nullptr ? address : "";
        UDPM_LOG("startDiscover mode=" << mode << " address=" << where);
        const int32_t usable = useLibrary(true);
        if (usable < 0) return fail(usable);
        if (m_running) return fail(QUIRN_ERR_ALREADY_STARTED);
        if (mode != 1 && mode != 2) return fail(QUIRN_ERR_UDP_PARAMETER);
        ZKUDP_DISCOVER_PARAM start{};
        start.version = 1;
        start.context = this;
        start.requestInterval = kRequestIntervalMs;
        start.readerTimeout = kReaderTimeoutMs;
        start.callback = &ZkudpManager::eventHandler;
        const int r = m_lib->m_functions.ZKUDP_Discover(kStartCommand, mode, 0, where.c_str(), &start);
        if (r < 0) return fail(r);
        m_running = true;
        m_mode = mode;
        m_address = where;
        return 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkudpManager::stopDiscover() {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        resetError();
        logger();
        UDPM_LOG("stopDiscover");
        const int32_t usable = useLibrary(false);
        if (usable < 0) return fail(usable);
        if (!m_running) return 0;
        const int r = m_lib->m_functions.ZKUDP_Discover(kStopCommand, m_mode, 0, m_address.c_str(), nullptr);
        m_running = false;
        m_mode = 0;
        m_address.clear();
        return r < 0 ? fail(r) : 0;
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

int32_t ZkudpManager::setup(const char* text, bool flag) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        resetError();
        logger();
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

const char* ZkudpManager::lastErrorText() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastErrorText.c_str();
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
    try {
        void* appContext;
        Callback callback;
        {
            std::lock_guard<std::mutex> lock(self->m_callbackMutex);
            appContext = self->m_context;
            callback = self->m_callback;
        }
        if (callback == nullptr) return;
        const std::string text = recordText(portType, *item);
        callback(appContext, static_cast<int32_t>(status), text.c_str());
    } catch (...) {
        // Nothing may be thrown into the library's thread.
    }
}
