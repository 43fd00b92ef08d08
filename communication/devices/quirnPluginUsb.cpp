#include "quirnPluginUsb.h"

#include <cctype>

#include "quirnLogger.h"
#include "zkHelper.h"
#include "zkParameter.h"

#define USB_LOG(stack, message) QUIRN_LOG((stack)->m_logger, QuirnLogger::kLogUsb, message)
#define USB_ERROR(stack, message) QUIRN_LOG_ERROR((stack)->m_logger, QuirnLogger::kLogUsb, message)

namespace {

// 1 to 8 hex digits and nothing else.
bool isDeviceId(const std::string& text) {
    if (text.empty() || text.size() > 8) return false;
    for (const char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    return true;
}

}  // namespace

QuirnPluginUsb::QuirnPluginUsb(QuirnStack* stack) : QuirnPlugin(stack) {
    m_type = QUIRN_PLUGIN_USB;
    try {
        m_libraryLoaded = m_lib.load();
        m_versionAccepted = m_libraryLoaded && m_lib.isVersionMatching();
        if (!m_versionAccepted) USB_ERROR(m_stack, "Load ZKUSB failed: " << m_lib.versionInfo());
    } catch (...) {
        // Construction never fails; the flags stay false and every operation says so.
    }
}

QuirnPluginUsb::~QuirnPluginUsb() = default;

int32_t QuirnPluginUsb::fail(int32_t code) {
    m_lastError = code;
    return code;
}

int32_t QuirnPluginUsb::checkLibrary() {
    if (!m_libraryLoaded) return fail(QUIRN_ERR_CANNOT_LOAD_PLUGIN);
    if (!m_versionAccepted) return fail(QUIRN_ERR_PLUGIN_VERSION);
    return 0;
}

const char* QuirnPluginUsb::pliErrorText(int32_t code) {
    try {
        if (!m_libraryLoaded) {
            m_errorText.clear();
        } else if (code == QUIRN_ERR_PLUGIN_VERSION) {
            m_errorText = m_lib.versionInfo();
        } else {
            char buffer[ZKUSB_ERROR_TEXT_SIZE] = {};
            m_lib.m_functions.ZKUSB_GetErrorText(code, buffer);
            buffer[sizeof(buffer) - 1] = '\0';
            m_errorText = buffer;
        }
    } catch (...) {
        m_errorText.clear();
    }
    return m_errorText.c_str();
}

int32_t QuirnPluginUsb::pliConnect(const char* connector) {
    // Bytes of an earlier connection must never start this one's first frame.
    m_queue.clear();
    try {
        return connect(connector);
    } catch (...) {
        return fail(QUIRN_ERR_CREATE);
    }
}

int32_t QuirnPluginUsb::connect(const char* connector) {
    const int32_t usable = checkLibrary();
    if (usable < 0) {
        USB_ERROR(m_stack, m_stack->errorText(usable));
        return usable;
    }
    const char* text = connector != nullptr ? connector : "";
    USB_LOG(m_stack, "connector=" << text);
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    std::string deviceId;
    if (!ZkParameter::valueOfTag(map, "deviceid", deviceId) || !isDeviceId(deviceId)) {
        fail(QUIRN_ERR_CONNECTION_PARAMETER);
        USB_ERROR(m_stack, m_stack->errorText(QUIRN_ERR_CONNECTION_PARAMETER));
        return QUIRN_ERR_CONNECTION_PARAMETER;
    }
    const int device = m_lib.m_functions.ZKUSB_OpenDevice(ZkHelper::deviceIdFromHexString(deviceId));
    if (device < 0) {
        fail(device);
        USB_ERROR(m_stack, "Open device " << deviceId << " failed: " << m_stack->errorText(device));
        return device;
    }
    USB_LOG(m_stack, "USB connected to Device-ID=" << deviceId);
    return device;
}

int32_t QuirnPluginUsb::pliDisconnect(int32_t port) {
    m_queue.clear();
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    const int r = m_lib.m_functions.ZKUSB_CloseDevice(port);
    if (r < 0) return fail(r);
    USB_LOG(m_stack, "USB disconnected");
    return r;
}

int32_t QuirnPluginUsb::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    const int r = m_lib.m_functions.ZKUSB_Transmit(port, kInterfaceName, bytes, length);
    return r < 0 ? fail(r) : r;
}

int32_t QuirnPluginUsb::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    const int32_t usable = checkLibrary();
    if (usable < 0) return usable;
    try {
        while (true) {
            // A frame completed by an earlier receive comes first, so that it
            // never waits behind the library's wait for more bytes.
            const uint32_t popped = m_queue.popProtocol(buffer, size);
            if (popped > 0) return static_cast<int32_t>(popped);
            unsigned char* room = m_queue.next(size);
            const int r = m_lib.m_functions.ZKUSB_Receive(port, kInterfaceName, room, size);
            // The library waits for data itself, so "nothing yet" is no busy loop.
            if (r == ZKUSB_ERR_NO_DATA || r == 0) return QUIRN_NO_DATA;
            if (r < 0) return fail(r);
            m_queue.addSize(static_cast<uint32_t>(r));
        }
    } catch (...) {
        m_queue.clear();
        return fail(QUIRN_ERR_CREATE);
    }
}
