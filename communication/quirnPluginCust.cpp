#include "quirnPluginCust.h"

#include <string>

#include "quirnLogger.h"
#include "zkLibrary.h"
#include "zkParameter.h"

namespace {

// The library's "nothing received yet".
constexpr int32_t kLibraryNoData = QUIRN_PLI_NO_DATA;

template <typename Function>
void lookUp(void* handle, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(ZkLibrary::function(handle, name));
}

}  // namespace

// The log statements stay in the operations themselves, so that each line
// names the operation that wrote it. An error line carries the stack's text for
// the plug-in's last error value: the library's own text for its codes, the
// communication library's text for codes of its range.
#define CUST_LOGGER() (m_stack != nullptr ? m_stack->m_logger : nullptr)

// The header's extra field is empty or " PH=0x" with the port handle; no
// thread id is written.
#define CUST_ERROR_WITH(extra)                                                                           \
    do {                                                                                                 \
        QuirnLogger* custLogger_ = CUST_LOGGER();                                                        \
        if (custLogger_ != nullptr)                                                                      \
            ZK_LOG_ERROR(custLogger_, QuirnLogger::kLogCust, extra, m_stack->errorText(m_lastError.load())); \
    } while (0)

#define CUST_ERROR_LINE() CUST_ERROR_WITH("")
#define CUST_ERROR_LINE_PORT(port) CUST_ERROR_WITH(" PH=0x" << std::hex << (port))

// Work that needs the library is refused with -5021 while it is not loaded.
#define CUST_REQUIRE_LIBRARY()                          \
    do {                                                \
        if (!m_libraryLoaded) {                         \
            m_lastError = QUIRN_ERR_CANNOT_LOAD_PLUGIN; \
            CUST_ERROR_LINE();                          \
            return QUIRN_ERR_CANNOT_LOAD_PLUGIN;        \
        }                                               \
    } while (0)

#define CUST_INFO_LINE_PORT(port, message)                                                 \
    do {                                                                                   \
        QuirnLogger* custLogger_ = CUST_LOGGER();                                          \
        if (custLogger_ != nullptr)                                                        \
            ZK_LOG(custLogger_, QuirnLogger::kLogCust, " PH=0x" << std::hex << (port), message); \
    } while (0)

// ---------------------------------------------------------------- ZkCustPliLib

void ZkCustPliLib::init() {
    m_handle = nullptr;
    m_getVersion = nullptr;
    m_getErrorText = nullptr;
    m_connect = nullptr;
    m_disconnect = nullptr;
    m_transmit = nullptr;
    m_receive = nullptr;
    m_putPortParameter = nullptr;
    m_getPortParameter = nullptr;
}

bool ZkCustPliLib::load(const char* path) {
    // A holder is loaded once per connection; should it be loaded again, the
    // new library is opened before the old one is closed, so that reloading
    // the same file keeps its state and the loader's reference count balanced.
    void* handle = ZkLibrary::load(path);
    void* previous = m_handle;
    init();
    m_handle = handle;
    if (previous != nullptr) ZkLibrary::close(previous);
    if (handle == nullptr) return false;
    // In the order of the interface; every name is looked up, also after a
    // missing one.
    lookUp(handle, "QUIRN_PLI_GetVersion", m_getVersion);
    lookUp(handle, "QUIRN_PLI_GetErrorText", m_getErrorText);
    lookUp(handle, "QUIRN_PLI_Connect", m_connect);
    lookUp(handle, "QUIRN_PLI_Disconnect", m_disconnect);
    lookUp(handle, "QUIRN_PLI_Transmit", m_transmit);
    lookUp(handle, "QUIRN_PLI_Receive", m_receive);
    lookUp(handle, "QUIRN_PLI_PutPortParameter", m_putPortParameter);
    lookUp(handle, "QUIRN_PLI_GetPortParameter", m_getPortParameter);
    return isValid();
}

bool ZkCustPliLib::isValid() const {
    return m_getVersion != nullptr && m_getErrorText != nullptr && m_connect != nullptr &&
           m_disconnect != nullptr && m_transmit != nullptr && m_receive != nullptr &&
           m_putPortParameter != nullptr && m_getPortParameter != nullptr;
}

void ZkCustPliLib::unload() {
    if (m_handle == nullptr) return;
    ZkLibrary::close(m_handle);
    init();
}

// ---------------------------------------------------------------- QuirnPluginCust

QuirnPluginCust::QuirnPluginCust(QuirnStack* stack) : QuirnPlugin(stack) { m_type = QUIRN_PLUGIN_CUST; }

// m_lib's destructor closes the library.
QuirnPluginCust::~QuirnPluginCust() = default;

const char* QuirnPluginCust::pliErrorText(int32_t code) {
    if (!m_libraryLoaded) return "";
    const char* text = m_lib.m_getErrorText(code);
    return text != nullptr ? text : "";
}

const char* QuirnPluginCust::pliLibraryVersion() {
    if (!m_libraryLoaded) return "";
    const char* text = m_lib.m_getVersion();
    return text != nullptr ? text : "";
}

int32_t QuirnPluginCust::pliConnect(const char* connector) {
    ZkParameter::Map entries;
    ZkParameter::sectionToMap(connector != nullptr ? connector : "", entries, ':', true);
    std::string libName;
    if (!ZkParameter::valueOfTag(entries, "libname", libName)) {
        m_lastError = QUIRN_ERR_CONNECTION_PARAMETER;
        CUST_ERROR_LINE();
        return QUIRN_ERR_CONNECTION_PARAMETER;
    }
    m_libraryLoaded = m_lib.load(libName.c_str());
    CUST_REQUIRE_LIBRARY();
    // The library reads its own tags, so it gets the text as the application
    // wrote it, not the lower-cased map.
    const int32_t port = m_lib.m_connect(connector);
    if (port < 0) {
        // The library stays loaded, so its text for the code can still be read.
        m_lastError = port;
        CUST_ERROR_LINE();
        return port;
    }
    CUST_INFO_LINE_PORT(port, "Plugin connected: " << connector);
    return port;
}

int32_t QuirnPluginCust::pliDisconnect(int32_t port) {
    CUST_REQUIRE_LIBRARY();
    const int32_t result = m_lib.m_disconnect(port);
    if (result < 0) {
        m_lastError = result;
        CUST_ERROR_LINE_PORT(port);
        return result;
    }
    CUST_INFO_LINE_PORT(port, "Plugin disconnected");
    return QUIRN_OK;
}

int32_t QuirnPluginCust::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    CUST_REQUIRE_LIBRARY();
    const int32_t result = m_lib.m_transmit(port, bytes, length);
    m_lastError = result;
    if (result < 0) CUST_ERROR_LINE_PORT(port);
    return result;
}

int32_t QuirnPluginCust::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    CUST_REQUIRE_LIBRARY();
    CUST_INFO_LINE_PORT(port, "Start receive");
    const int32_t result = m_lib.m_receive(port, buffer, size);
    if (result == kLibraryNoData) return QUIRN_NO_DATA;
    if (result >= 0) return result;
    m_lastError = result;
    CUST_ERROR_LINE_PORT(port);
    return result;
}

// The library's parameter functions are never called: the system has no port
// parameter for this transport.
int32_t QuirnPluginCust::pliPutParam(int32_t, const char*, const char*) {
    CUST_REQUIRE_LIBRARY();
    return QUIRN_ERR_NOT_IMPLEMENTED;
}

int32_t QuirnPluginCust::pliGetParam(int32_t, const char*, char*, uint32_t) {
    CUST_REQUIRE_LIBRARY();
    return QUIRN_ERR_NOT_IMPLEMENTED;
}
