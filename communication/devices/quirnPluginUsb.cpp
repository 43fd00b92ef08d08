#include "quirnPluginUsb.h"

#include <cctype>

#include "quirnDeviceLog.h"
#include "quirnLogger.h"
#include "zkHelper.h"
#include "zkParameter.h"

#define USB_LOG(stack, message) QUIRN_LOG((stack)->m_logger, QuirnLogger::kLogUsb, message)

namespace {

// 1 to 8 hex digits and nothing else.
bool isDeviceId(const std::string& text) {
    if (text.empty() || text.size() > 8) return false;
    for (const char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    return true;
}

}  // namespace

QuirnPluginUsb::QuirnPluginUsb(QuirnStack* stack) : QuirnDevicePlugin(stack, QUIRN_PLUGIN_USB, QuirnLogger::kLogUsb) {
    if (m_lib != nullptr)
        QUIRN_DEVICE_LOG_LOAD(m_stack, m_logCondition, *m_lib, m_libraryLoaded, m_versionAccepted, Library::kLoadFailed);
}

QuirnPluginUsb::~QuirnPluginUsb() = default;

int32_t QuirnPluginUsb::connect(const char* connector) {
    portClosed();
    ZkParameter::Map map;
    const int32_t usable = readConnector(connector, map);
    if (usable < 0) return usable;
    std::string deviceId;
    if (!ZkParameter::valueOfTag(map, "deviceid", deviceId) || !isDeviceId(deviceId)) {
        return failLogged(QUIRN_ERR_CONNECTION_PARAMETER);
    }
    const int device = m_lib->m_functions.ZKUSB_OpenDevice(ZkHelper::deviceIdFromHexString(deviceId));
    if (device < 0) return failLogged(device, "Open device " + deviceId);
    USB_LOG(m_stack, "USB connected to Device-ID=" << deviceId);
    return device;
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
            const int r = Library::receive(*m_lib, port, room, size);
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
