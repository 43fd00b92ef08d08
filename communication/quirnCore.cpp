#include "quirnCore.h"

#include <chrono>
#include <cstring>

#include "quirnLogger.h"
#include "zkLibVersion.h"
#include "zkParameter.h"

// ---------------------------------------------------------------- Quirn

namespace {

struct ErrorRow {
    int32_t code;
    const char* text;
};

constexpr ErrorRow kErrorTexts[] = {
    {-5001, "Cannot create a reader module"},
    {-5002, "Invalid reader handle"},
    {-5003, "Connection parameter error"},
    {-5004, "Reader module connect failed"},
    {-5005, "Detection parameter error"},
    {-5006, "Detection failed"},
    {-5007, "Reader module disconnect failed"},
    {-5008, "Listener already running"},
    {-5009, "Listener parameter error"},
    {-5010, "Invalid null pointer parameter"},
    {-5011, "Communication is terminated"},
    {-5012, "Disconnected by peer"},
    {-5015, "Receive timeout"},
    {-5017, "Payload too large"},
    {-5018, "Not connected"},
    {-5020, "Invalid plugin type"},
    {-5021, "Cannot load plugin"},
    {-5022, "Plugin version mismatch"},
    {-5024, "Plugin function is not implemented"},
    {-5030, "Invalid listener type"},
    {-5032, "The operation is already started"},
    {-5033, "The operation is not yet started"},
};

struct KeywordRow {
    const char* keyword;
    int32_t type;
};

constexpr KeywordRow kConnectorKeywords[] = {
    {"com", QUIRN_PLUGIN_COM},  {"usb", QUIRN_PLUGIN_USB},       {"tcp", QUIRN_PLUGIN_TCP},
    {"bthle", QUIRN_PLUGIN_BLE}, {"bthspp", QUIRN_PLUGIN_BLE},   {"gadget", QUIRN_PLUGIN_GADGET},
    {"cust", QUIRN_PLUGIN_CUST},
};

using SteadyClock = std::chrono::steady_clock;

// A plug-in that answers "no data" faster than this did not wait on its own;
// the receive then waits itself so that it never spins.
constexpr auto kMinNoDataWait = std::chrono::milliseconds(1);
constexpr int kNoDataPauseMs = 5;

}  // namespace

std::string Quirn::errorText(int32_t code) {
    const char* text = "---";
    for (const ErrorRow& row : kErrorTexts)
        if (row.code == code) text = row.text;
    return "QUIRN error " + std::to_string(code) + ": " + text;
}

std::string Quirn::versionText() { return ZkLibVersion(1, 0, 2, "").toString(2); }

std::string Quirn::toLowerString(const char* text) {
    std::string out(text != nullptr ? text : "");
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string Quirn::toUpperString(const char* text) {
    std::string out(text != nullptr ? text : "");
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

int64_t Quirn::currentTime_usec(long* seconds) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    if (seconds != nullptr) *seconds = static_cast<long>(ns / 1000000000);
    return ns / 1000;
}

int32_t Quirn::pluginTypeFromConnector(const char* connector) {
    if (connector == nullptr) return QUIRN_PLUGIN_NONE;
    std::string tag, value;
    ZkParameter::parseSection(connector, tag, value, ':', true);
    for (const KeywordRow& row : kConnectorKeywords)
        if (tag == row.keyword) return row.type;
    return QUIRN_PLUGIN_NONE;
}

// ---------------------------------------------------------------- QuirnPlugin

const char* QuirnPlugin::pliErrorText(int32_t) { return ""; }
const char* QuirnPlugin::pliLibraryVersion() { return ""; }
int32_t QuirnPlugin::pliAccept() { return 0; }
int32_t QuirnPlugin::pliPutParam(int32_t, const char*, const char*) { return 0; }
int32_t QuirnPlugin::pliGetParam(int32_t, const char*, char*, uint32_t) { return 0; }
int32_t QuirnPlugin::pliLastError(int32_t) { return m_lastError.load(); }

// ---------------------------------------------------------------- QuirnConnectionLock

bool QuirnConnectionLock::tryTake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held) return false;
    m_held = true;
    return true;
}

bool QuirnConnectionLock::takeFor(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_freed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !m_held; }))
        return false;
    m_held = true;
    return true;
}

void QuirnConnectionLock::release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_freed.notify_one();
}

bool QuirnConnectionLock::isHeld() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

// ---------------------------------------------------------------- QuirnStack

QuirnStack::QuirnStack() { init(); }

// The listener and the plug-in write stack fields as they go, so they go
// while every field is still there.
QuirnStack::~QuirnStack() {
    m_listener.reset();
    m_plugin.reset();
}

void QuirnStack::init() {
    m_readerHandle = -1;
    m_portHandle = -1;
    m_connector.clear();
    m_busAddress = 0xFF;
    m_generation = ZkProt::kGenAdvanced;
    m_reader = nullptr;
    m_transmitter = nullptr;
    m_receiver = nullptr;
    m_plugin.reset();
    m_listener.reset();
    m_acceptFunction = nullptr;
    m_acceptedPluginType = 0;
    m_logger = nullptr;
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_removedPluginError = 0;
}

void QuirnStack::removePlugin() {
    if (!m_plugin) return;
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        const int32_t code = m_plugin->pliLastError(m_portHandle.load());
        m_removedPluginError = code;
        const char* text = m_plugin->pliErrorText(code);
        m_removedPluginErrorText = text != nullptr ? text : "";
    }
    std::unique_ptr<QuirnPlugin> plugin;
    if (m_transmitter != nullptr) {
        std::lock_guard<std::mutex> transmitLock(m_transmitter->m_mutex);
        std::lock_guard<std::mutex> textLock(m_textMutex);
        plugin = std::move(m_plugin);
    } else {
        std::lock_guard<std::mutex> textLock(m_textMutex);
        plugin = std::move(m_plugin);
    }
    plugin.reset();
}

void QuirnStack::removeListener() { m_listener.reset(); }

void QuirnStack::clearPluginError() {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_removedPluginError = 0;
    m_removedPluginErrorText.clear();
}

std::string QuirnStack::errorText(int32_t code) {
    if (code == 0) return "Ok, no error";
    if (code >= -5999 && code <= -5000 && code != QUIRN_ERR_PLUGIN_VERSION) return Quirn::errorText(code);
    std::lock_guard<std::mutex> lock(m_textMutex);
    if (m_plugin) {
        const char* text = m_plugin->pliErrorText(code);
        return text != nullptr ? text : "";
    }
    if (code == m_removedPluginError) return m_removedPluginErrorText;
    return "Plugin error " + std::to_string(code);
}

// ---------------------------------------------------------------- QuirnTransmit

int32_t QuirnTransmit::transmitProtocol(const ZkProt* frame) {
    QuirnLogger* logger = m_stack->m_logger;
    if (logger != nullptr) {
        if (logger->isLogOn(QuirnLogger::kLogProtocol))
            logger->logTransmitProtocol(m_stack, frame);
        else if (logger->isLogOn(QuirnLogger::kLogPayload))
            logger->logTransmitPayload(m_stack, frame);
    }
    unsigned int length = 0;
    const unsigned char* bytes = frame->protocol(length);
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Lock mutex");
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stack->m_plugin)
            result = QUIRN_ERR_NOT_CONNECTED;
        else
            result = m_stack->m_plugin->pliTransmit(m_stack->m_portHandle.load(), bytes, length);
    }
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Mutex unlocked");
    return result;
}

// ---------------------------------------------------------------- QuirnReceive

void QuirnReceive::terminate() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = true;
    }
    m_wake.notify_all();
}

void QuirnReceive::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminate = false;
}

void QuirnReceive::pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_terminate.load(); });
}

int32_t QuirnReceive::receiveProtocol(ZkProt* frame) {
    const int32_t timeout = m_receiveTimeout.load();
    const bool limited = timeout > 0;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(limited ? timeout : 0);
    QuirnPlugin* plugin = m_stack->m_plugin.get();
    if (plugin == nullptr) {
        frame->m_length = 0;
        frame->m_protocol[0] = 0;
        return QUIRN_ERR_NOT_CONNECTED;
    }
    while (true) {
        frame->m_length = 0;
        frame->m_protocol[0] = 0;
        const SteadyClock::time_point asked = SteadyClock::now();
        const int32_t r = plugin->pliReceive(m_stack->m_portHandle.load(), frame->m_protocol, ZkProt::kMaxFrameSize);
        if (r >= 0) {
            frame->m_length = static_cast<uint32_t>(r) <= ZkProt::kMaxFrameSize ? static_cast<uint32_t>(r)
                                                                                : ZkProt::kMaxFrameSize;
            const bool valid = frame->isValidProtocol();
            QuirnLogger* logger = m_stack->m_logger;
            if (logger != nullptr) {
                if (logger->isLogOn(QuirnLogger::kLogProtocol))
                    logger->logReceiveProtocol(m_stack, frame, valid);
                else if (logger->isLogOn(QuirnLogger::kLogPayload))
                    logger->logReceivePayload(m_stack, frame, valid);
            }
            return valid ? QUIRN_OK : QUIRN_ERR_INVALID_FRAME;
        }
        if (r != QUIRN_NO_DATA) return r;
        const SteadyClock::time_point now = SteadyClock::now();
        if (limited && deadline < now) return QUIRN_ERR_RECEIVE_TIMEOUT;
        if (m_terminate.load()) return QUIRN_ERR_TERMINATED;
        if (now - asked < kMinNoDataWait) pause(kNoDataPauseMs);
    }
}

// ---------------------------------------------------------------- QuirnProtQueue

unsigned char* QuirnProtQueue::next(uint32_t n) {
    m_bytes.resize(static_cast<size_t>(m_filled) + n);
    return m_bytes.data() + m_filled;
}

void QuirnProtQueue::addSize(uint32_t n) {
    const uint64_t total = static_cast<uint64_t>(m_filled) + n;
    m_filled = total > m_bytes.size() ? static_cast<uint32_t>(m_bytes.size()) : static_cast<uint32_t>(total);
}

uint32_t QuirnProtQueue::popProtocol(unsigned char* buffer, uint32_t size) {
    uint32_t start = 0;
    uint32_t result = 0;
    while (m_filled - start >= 3) {
        const uint32_t length = (static_cast<uint32_t>(m_bytes[start + 1]) << 8) | m_bytes[start + 2];
        const unsigned char first = m_bytes[start];
        const bool marker = first == ZkProt::kGenAdvanced || first == ZkProt::kGenEnhanced;
        if (!marker || length < kMinFrame || length > ZkProt::kMaxFrameSize || length > size) {
            ++start;  // corrupt header: resynchronise one byte further on
            continue;
        }
        if (m_filled - start < length) break;
        std::memcpy(buffer, m_bytes.data() + start, length);
        start += length;
        result = length;
        break;
    }
    if (start > 0) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + start);
        m_filled -= start;
    }
    return result;
}

void QuirnProtQueue::clear() {
    m_bytes.clear();
    m_filled = 0;
}
