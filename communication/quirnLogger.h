// Logger of libquirn: the library's log conditions, the frame log and the
// application log of one reader (file, datagram destination, callback).
#ifndef QUIRN_LOGGER_H
#define QUIRN_LOGGER_H

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "zkCallbackSlot.h"
#include "zkLoggerBase.h"
#include "zkSocket.h"

class QuirnStack;
class ZkProt;
class ZkSecretMarks;

// Receives the application log lines of one reader (frame lines and appended
// messages), without '\n'. Calls for one reader never overlap. The callback
// may replace or clear itself; once a replacement made on another thread has
// returned, the old callback is not called any more.
using QuirnAppLogCallback = void (*)(int32_t readerHandle, void* context, const char* line);

class QuirnLogger : public ZkLoggerBase {
public:
    // Condition bits of the [QUIRN] section.
    static constexpr uint32_t kLogProtocol = 0x1;
    static constexpr uint32_t kLogPayload = 0x2;
    static constexpr uint32_t kLogReader = 0x4;
    static constexpr uint32_t kLogTcp = 0x10;
    static constexpr uint32_t kLogUsb = 0x20;
    static constexpr uint32_t kLogCom = 0x40;
    static constexpr uint32_t kLogBle = 0x80;
    static constexpr uint32_t kLogGadget = 0x100;
    static constexpr uint32_t kLogCust = 0x800;
    static constexpr uint32_t kLogUdpManager = 0x100000;
    static constexpr uint32_t kLogUsbManager = 0x200000;
    static constexpr uint32_t kLogComManager = 0x400000;
    static constexpr uint32_t kLogBleManager = 0x800000;
    static constexpr uint32_t kLogError = 0x80000000u;

    explicit QuirnLogger(int32_t readerHandle);
    ~QuirnLogger() override;

    using ZkLoggerBase::setLogConditions;
    void setLogConditions(const char* text, char separator) override;

    int32_t setAppLogFilePath(const char* path);
    void setAppLogUdpDest(const char* address, int32_t port);
    void setAppLogCallback(void* context, QuirnAppLogCallback callback);
    void writeAppLogLine(const std::string& line);

    // marks: the frame's secret payload bytes, shown as "##" besides those
    // the byte table finds; null for none.
    void logTransmitProtocol(const QuirnStack* stack, const ZkProt* frame, const ZkSecretMarks* marks = nullptr);
    void logTransmitPayload(const QuirnStack* stack, const ZkProt* frame, const ZkSecretMarks* marks = nullptr);
    void logReceiveProtocol(const QuirnStack* stack, const ZkProt* frame, bool valid,
                            const ZkSecretMarks* marks = nullptr);
    void logReceivePayload(const QuirnStack* stack, const ZkProt* frame, bool valid,
                           const ZkSecretMarks* marks = nullptr);

    static std::string statusText(unsigned char status);

private:
    // An application log shows whole frames: logprotocol on, logpayload off.
    void switchToWholeFrames();
    void writeFrameLine(const std::string& header, const std::string& message);
    static std::string protocolHeader(const QuirnStack* stack, const ZkProt* frame);
    static std::string payloadHeader(const QuirnStack* stack);

    std::recursive_mutex m_callbackCalls;
    ZkCallbackSlot<ZkCallback<QuirnAppLogCallback>> m_callback;

    std::mutex m_fileLock;
    bool m_fileOn = false;
    std::string m_appLogFile;

    std::mutex m_udpLock;
    bool m_udpOn = false;
    ZkSocket m_appSocket;
};

// Log statements of the communication core, with the thread id in the header.
// The logger may be null (a stack without reader object logs nothing).
#define QUIRN_LOG(logger, bit, message)                                                 \
    do {                                                                                \
        QuirnLogger* quirnLogger_ = (logger);                                           \
        if (quirnLogger_ != nullptr)                                                    \
            ZK_LOG(quirnLogger_, bit, " TID=" << std::this_thread::get_id(), message);  \
    } while (0)

#define QUIRN_LOG_ERROR(logger, bit, message)                                               \
    do {                                                                                    \
        QuirnLogger* quirnLogger_ = (logger);                                               \
        if (quirnLogger_ != nullptr)                                                        \
            ZK_LOG_ERROR(quirnLogger_, bit, " TID=" << std::this_thread::get_id(), message); \
    } while (0)

#endif
