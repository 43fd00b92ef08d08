#include "quirnPluginUsb.h"

#include "quirnDeviceLog.h"
#include "quirnLogger.h"
#include "zkNumber.h"
#include "zkParameter.h"

namespace {

constexpr uint32_t kLogUsb = QuirnLogger::kLogUsb;

}  // namespace

QuirnPluginUsb::QuirnPluginUsb(QuirnStack* stack) : QuirnDevicePlugin(stack, QUIRN_PLUGIN_USB, kLogUsb) {
    if (m_lib != nullptr)
        QUIRN_DEVICE_LOG_LOAD(m_stack, kLogUsb, *m_lib, m_libraryLoaded, m_versionAccepted, Library::kLoadFailed);
}

QuirnPluginUsb::~QuirnPluginUsb() = default;

// The base's way in; this plug-in's connect is pliConnect itself, so that its
// log lines name it.
int32_t QuirnPluginUsb::pliConnect(const char* connector) {
    // Even a refused connect starts from nothing.
    m_lastError = 0;
    m_queue.clear();
    QUIRN_DEVICE_GUARD(kLogUsb);
    try {
        ZkParameter::Map map;
        ZkParameter::sectionToMap(connector != nullptr ? connector : "", map, ':', true);
        uint32_t deviceId = 0;
        std::string value;
        // The whole value as a 32-bit id: text behind its digits, or digits
        // past 32 bits, would otherwise name another reader.
        ZkNumber::Status read = ZkNumber::Status::Ok;
        if (ZkParameter::valueOfTag(map, "deviceid", value) &&
            (read = ZkNumber::readHex32(value, deviceId)) != ZkNumber::Status::Ok) {
            fail(QUIRN_ERR_CONNECTION_PARAMETER);
            QUIRN_DEVICE_ERROR(m_stack, kLogUsb,
                               "DeviceId=" << value << " (" << ZkNumber::statusText(read)
                                           << "): " << m_stack->errorText(m_lastError));
            return QUIRN_ERR_CONNECTION_PARAMETER;
        }
        QUIRN_DEVICE_INFO(m_stack, kLogUsb, "USB connecting to " << std::hex << deviceId);
        const int handle = m_lib->m_functions.ZKUSB_OpenDevice(deviceId);
        if (handle < 0) {
            fail(handle);
            QUIRN_DEVICE_ERROR(m_stack, kLogUsb, m_stack->errorText(handle));
            return handle;
        }
        // The plug-in relies on every receive returning after this wait.
        m_lib->m_functions.ZKUSB_SetDevicePara(handle, "TIMEOUT", kReceiveTimeout);
        QUIRN_DEVICE_INFO_PORT(m_stack, kLogUsb, handle, "USB connected to " << std::hex << deviceId);
        return handle;
    } catch (...) {
        return fail(QUIRN_ERR_CREATE);
    }
}

int32_t QuirnPluginUsb::pliDisconnect(int32_t port) {
    QUIRN_DEVICE_GUARD(kLogUsb);
    const int r = m_lib->m_functions.ZKUSB_CloseDevice(port);
    m_lastError = r;
    if (r < 0) {
        // The device may still be open: what it sent stays queued.
        QUIRN_DEVICE_ERROR_PORT(m_stack, kLogUsb, port, m_stack->errorText(r));
        return r;
    }
    QUIRN_DEVICE_INFO_PORT(m_stack, kLogUsb, port, "USB disconnected");
    m_queue.clear();
    return 0;
}

int32_t QuirnPluginUsb::pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) {
    QUIRN_DEVICE_GUARD(kLogUsb);
    const int r = Library::transmit(*m_lib, port, bytes, length);
    // Also the byte count of a transmit that worked.
    m_lastError = r;
    if (r < 0) QUIRN_DEVICE_ERROR_PORT(m_stack, kLogUsb, port, m_stack->errorText(r));
    return r;
}

uint32_t QuirnPluginUsb::takeFrame(int32_t port, unsigned char* buffer, uint32_t size, bool mayGiveUp) {
    // A head waits for its tail as long as the receive under way does.
    m_queue.setHeadLifetime(m_stack->headLifetime());
    const uint32_t before = m_queue.filled();
    const uint32_t frame = m_queue.popProtocol(buffer, size, mayGiveUp);
    const uint32_t dropped = before - m_queue.filled() - frame;
    if (dropped > 0)
        QUIRN_DEVICE_ERROR_PORT(m_stack, kLogUsb, port, "Dropped " << dropped << " bytes that start no frame");
    if (frame > 0) QUIRN_DEVICE_INFO_PORT(m_stack, kLogUsb, port, "Received protocol with " << frame << " bytes");
    return frame;
}

int32_t QuirnPluginUsb::pliReceive(int32_t port, unsigned char* buffer, uint32_t size) {
    return receiveFor(port, buffer, size, kReceiveWindow);
}

int32_t QuirnPluginUsb::pliReceiveBounded(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) {
    if (checkLibrary() != 0 || timeoutMs <= 0 || std::chrono::milliseconds(timeoutMs) >= kReceiveWindow)
        return receiveFor(port, buffer, size, kReceiveWindow);
    // The library's wait also bounds a transmit: a caller with a deadline
    // sends and receives on one thread, so no transmit runs meanwhile.
    const std::string wait = std::to_string(timeoutMs);
    m_lib->m_functions.ZKUSB_SetDevicePara(port, "TIMEOUT", wait.c_str());
    const int32_t r = receiveFor(port, buffer, size, std::chrono::milliseconds(timeoutMs));
    m_lib->m_functions.ZKUSB_SetDevicePara(port, "TIMEOUT", kReceiveTimeout);
    return r;
}

int32_t QuirnPluginUsb::receiveFor(int32_t port, unsigned char* buffer, uint32_t size,
                                   std::chrono::milliseconds window) {
    QUIRN_DEVICE_GUARD(kLogUsb);
    if (buffer == nullptr || size == 0) return fail(QUIRN_ERR_NULL_POINTER);
    try {
        QUIRN_DEVICE_INFO_PORT(m_stack, kLogUsb, port, "Start receive (queue size = " << m_queue.filled() << " bytes)");
        // A frame that came with the bytes of an earlier one is delivered now:
        // reading first would keep an answer already here waiting for bytes
        // that may never come.
        uint32_t frame = takeFrame(port, buffer, size, false);
        if (frame > 0) return static_cast<int32_t>(frame);
        const auto until = std::chrono::steady_clock::now() + window;
        while (true) {
            // Every read is offered the caller's whole size as room.
            const uint32_t held = m_queue.filled();
            unsigned char* room = m_queue.next(size);
            const int r = Library::receive(*m_lib, port, room, size);
            // Asked after the read: a mark set while it waited covers the
            // bytes held before it, never those it brought.
            const bool heldIsStale = m_heldIsStale.exchange(false) && held > 0;
            if (r == Library::kNoData) {
                if (heldIsStale) m_queue.headIsStale(held);
                // Nothing more came during the library's wait: a partial
                // frame that is old enough is given up now, and a frame
                // behind it comes out.
                frame = takeFrame(port, buffer, size, true);
                return frame > 0 ? static_cast<int32_t>(frame) : QUIRN_NO_DATA;
            }
            if (r < 0) {
                fail(r);
                QUIRN_DEVICE_ERROR_PORT(m_stack, kLogUsb, port, m_stack->errorText(r));
                return r;
            }
            QUIRN_DEVICE_INFO_PORT(m_stack, kLogUsb, port, "Received " << r << " bytes");
            // A library reporting more than the room counts as the room.
            m_queue.addSize(static_cast<uint32_t>(r));
            if (heldIsStale) m_queue.headIsStale(held);
            frame = takeFrame(port, buffer, size, false);
            if (frame > 0) return static_cast<int32_t>(frame);
            if (std::chrono::steady_clock::now() >= until) return QUIRN_NO_DATA;
        }
    } catch (...) {
        m_queue.clear();
        return fail(QUIRN_ERR_CREATE);
    }
}

int32_t QuirnPluginUsb::pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return QUIRN_NO_DATA;
    const uint32_t frame = takeFrame(port, buffer, size, false);
    return frame > 0 ? static_cast<int32_t>(frame) : QUIRN_NO_DATA;
}

int32_t QuirnPluginUsb::pliReceiveLeftover(int32_t port, unsigned char* buffer, uint32_t size) {
    if (checkLibrary() != 0 || buffer == nullptr || size == 0) return QUIRN_NO_DATA;
    try {
        uint32_t frame = takeFrame(port, buffer, size, false);
        if (frame > 0) return static_cast<int32_t>(frame);
        // Asked only right before a request, on the thread that then sends
        // it: the shorter wait reaches no other call.
        m_lib->m_functions.ZKUSB_SetDevicePara(port, "TIMEOUT", kLeftoverTimeout);
        // Bounded: a device that keeps sending without completing a frame is
        // the next receive's to sort out.
        bool quiet = false;
        for (int reads = 0; frame == 0 && reads < kMaxLeftoverReads; ++reads) {
            unsigned char* room = m_queue.next(size);
            const int r = Library::receive(*m_lib, port, room, size);
            quiet = r == Library::kNoData;
            if (r <= 0) break;
            m_queue.addSize(static_cast<uint32_t>(r));
            frame = takeFrame(port, buffer, size, false);
        }
        // Bytes of an incomplete frame that nothing more follows are left of
        // earlier answers: given up now, so that the request's own answer
        // does not wait behind them until they go stale.
        // The head of a reader request is kept: it is handed on once whole.
        if (frame == 0 && quiet && m_queue.filled() > 0) {
            const uint32_t before = m_queue.filled();
            m_queue.headIsStale(before);
            frame = m_queue.popProtocol(buffer, size);
            const uint32_t dropped = before - m_queue.filled() - frame;
            if (dropped > 0)
                QUIRN_DEVICE_ERROR_PORT(m_stack, kLogUsb, port, "Dropped " << dropped << " bytes of an incomplete frame");
        }
        m_lib->m_functions.ZKUSB_SetDevicePara(port, "TIMEOUT", kReceiveTimeout);
        return frame > 0 ? static_cast<int32_t>(frame) : QUIRN_NO_DATA;
    } catch (...) {
        m_lib->m_functions.ZKUSB_SetDevicePara(port, "TIMEOUT", kReceiveTimeout);
        m_queue.clear();
        return QUIRN_NO_DATA;
    }
}

int32_t QuirnPluginUsb::pliPutParam(int32_t, const char*, const char*) {
    QUIRN_DEVICE_GUARD(kLogUsb);
    return QUIRN_ERR_NOT_IMPLEMENTED;
}

int32_t QuirnPluginUsb::pliGetParam(int32_t, const char*, char*, uint32_t) {
    QUIRN_DEVICE_GUARD(kLogUsb);
    return QUIRN_ERR_NOT_IMPLEMENTED;
}
