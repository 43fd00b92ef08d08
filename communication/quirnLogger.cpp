/*
 * Turns the frames of a stack into text lines and sends each line to the library's log and to the
 * application's file, callback and datagram destination. The four frame methods build header and
 * message, writeFrameLine joins them with a time stamp, and writeAppLogLine serves the
 * application's destinations in turn. Each destination has a lock of its own, which its setter or
 * the write to it holds, while the condition word is changed by atomic operations.
 */
#include "quirnLogger.h"

#include <cstdio>

#include "quirnCore.h"
#include "zkHelper.h"
#include "zkParameter.h"
#include "zkProtocol.h"

namespace {

constexpr ZkLoggerBase::Condition kConditions[] = {
    {"logprotocol", QuirnLogger::kLogProtocol},     {"logpayload", QuirnLogger::kLogPayload},
    {"logreader", QuirnLogger::kLogReader},         {"logtcp", QuirnLogger::kLogTcp},
    {"logusb", QuirnLogger::kLogUsb},               {"logcom", QuirnLogger::kLogCom},
    {"logble", QuirnLogger::kLogBle},               {"loggadget", QuirnLogger::kLogGadget},
    {"logcust", QuirnLogger::kLogCust},             {"logudpmanager", QuirnLogger::kLogUdpManager},
    {"logusbmanager", QuirnLogger::kLogUsbManager}, {"logcommanager", QuirnLogger::kLogComManager},
    {"logblemanager", QuirnLogger::kLogBleManager}, {"logerror", QuirnLogger::kLogError},
};

}  // namespace

QuirnLogger::QuirnLogger(int32_t readerHandle) : ZkLoggerBase("QUIRN", readerHandle) {
    m_logErrorBit = kLogError;
    m_appSocket.m_socketType = 2;  // datagram
    setLogConditions();
}

// Takes no lock, so no other thread may still be logging through this object.
QuirnLogger::~QuirnLogger() { closeDatagramSocket(m_appSocket); }

// Starts from the current word, so bits the text does not touch keep their value. The edits go to
// a local copy stored once at the end, so other threads never see a list half applied.
void QuirnLogger::setLogConditions(const char* text, char separator) {
    uint32_t word = m_logConditions.load();
    // Whole frames and payloads exclude each other: the later entry wins.
    forEachCondition(text, separator, kConditions, [&](uint32_t bit, bool on) {
        // Switching one of the pair off clears its own bit only; it does not bring the other back.
        if (!on) {
            word &= ~bit;
            return;
        }
        word |= bit;
        // From 0, logpayload on gives 0x2; logprotocol on after it sets 0x1 and clears 0x2,
        // leaving 0x1.
        if (bit == kLogProtocol) word &= ~kLogPayload;
        if (bit == kLogPayload) word &= ~kLogProtocol;
    });
    m_logConditions.store(word);
}

void QuirnLogger::switchToWholeFrames() {
    // Set before clear: in between, another thread can find both bits on, but this switch never
    // leaves it with neither.
    m_logConditions.fetch_or(kLogProtocol);
    m_logConditions.fetch_and(~kLogPayload);
}

// A null or empty path ends the file log but leaves the log conditions as they are. The lock keeps
// the path from changing while a line is being written.
int32_t QuirnLogger::setAppLogFilePath(const char* path) {
    std::lock_guard<std::mutex> lock(m_fileLock);
    m_appLogFile = ZkHelper::pathToNativeSeparators(path != nullptr ? path : "");
    m_fileOn = !m_appLogFile.empty();
    if (m_fileOn) switchToWholeFrames();
    return 0;
}

void QuirnLogger::setAppLogUdpDest(const char* address, int32_t port) {
    std::lock_guard<std::mutex> lock(m_udpLock);
    // A replaced or cleared destination closes its socket at once.
    closeDatagramSocket(m_appSocket);
    m_appSocket.m_socketType = 2;
    const std::string addr = address != nullptr ? address : "";
    // Null or empty addresses and ports outside 1 to 65535, such as 0 or 65536, leave the datagram
    // log off.
    m_udpOn = !addr.empty() && port >= 1 && port <= 65535;
    if (m_udpOn) m_appSocket.createByAddress(addr, port);
}

void QuirnLogger::setAppLogCallback(void* context, QuirnAppLogCallback callback) {
    // Done before the callback is installed, so whole frames are already selected when it gets its
    // first line. Clearing the callback leaves the conditions alone.
    if (callback != nullptr) switchToWholeFrames();
    m_callback.set({callback, context});
}

// The file lock is released before the callback runs and the datagram lock is taken after it, so
// the callback can change either destination without blocking on its own thread. A line logged
// inside the callback reaches the datagram destination before the line that caused it.
void QuirnLogger::writeAppLogLine(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(m_fileLock);
        if (m_fileOn) writeLineToFile_OpenClose(m_appLogFile, line);
    }
    {
        // Calls for one reader never overlap; a line the callback itself logs
        // (on the same thread) goes to it again.
        std::lock_guard<std::recursive_mutex> lock(m_callbackCalls);
        m_callback.invoke([&](const ZkCallback<QuirnAppLogCallback>& target) {
            // The pointer belongs to line, so a callback that wants the text later must copy it.
            target.function(m_readerHandle, target.context, line.c_str());
        });
    }
    {
        std::lock_guard<std::mutex> lock(m_udpLock);
        // The descriptor shows whether there is a socket to send on; without one the line skips
        // this destination.
        if (m_udpOn && m_appSocket.m_descriptor >= 0) sendLineDatagram(m_appSocket, line);
    }
}

// A status without a text of its own is shown in hex, as in "Reader status 0xab": 18 characters,
// well within the buffer.
std::string QuirnLogger::statusText(unsigned char status) {
    if (const char* text = ZkProt::statusText(status)) return text;
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "Reader status 0x%02x", status);
    return buffer;
}

// Handle 3 and a channel named "A" give " RH=3 A". The stack must not be null.
std::string QuirnLogger::payloadHeader(const QuirnStack* stack) {
    return " RH=" + std::to_string(stack->m_readerHandle.load()) + " " + stack->m_channelName;
}

std::string QuirnLogger::protocolHeader(const QuirnStack* stack, const ZkProt* frame) {
    std::string header = payloadHeader(stack) + ":" + ZkProt::generationToString(frame->generation());
    if (frame->generation() == ZkProt::kGenEnhanced)
        header += ":" + ZkProt::directionToString(frame->directionOfProtocol());
    return header;
}

// One line with one time stamp serves both logs, so their entries match. If the library's log
// throws, the application log does not get the line.
void QuirnLogger::writeFrameLine(const std::string& header, const std::string& message) {
    try {
        const std::string line = toLineString(currentLogTime(), header, message);
        writeLogLine(line);
        writeAppLogLine(line);
    } catch (...) {
        // Logging never disturbs the operation it reports.
    }
}

// The marks are applied while the message is built, so both logs receive the same masked text.
void QuirnLogger::logTransmitProtocol(const QuirnStack* stack, const ZkProt* frame, const ZkSecretMarks* marks) {
    writeFrameLine(protocolHeader(stack, frame), "  >>  " + frame->protocolToString(marks));
}

void QuirnLogger::logTransmitPayload(const QuirnStack* stack, const ZkProt* frame, const ZkSecretMarks* marks) {
    writeFrameLine(payloadHeader(stack), "  >>  " + frame->payloadToString(marks));
}

// An invalid frame is logged too, tagged in front of its bytes, and its status text still follows
// at the end.
void QuirnLogger::logReceiveProtocol(const QuirnStack* stack, const ZkProt* frame, bool valid,
                                     const ZkSecretMarks* marks) {
    writeFrameLine(protocolHeader(stack, frame), std::string("  <<  ") + (valid ? "" : "INVALID PROTOCOL ") +
                                                     frame->protocolToString(marks) + "  " +
                                                     statusText(frame->statusOfProtocol()));
}

void QuirnLogger::logReceivePayload(const QuirnStack* stack, const ZkProt* frame, bool valid,
                                    const ZkSecretMarks* marks) {
    writeFrameLine(payloadHeader(stack), std::string("  <<  ") + (valid ? "" : "INVALID PROTOCOL ") +
                                             frame->payloadToString(marks) + "  " +
                                             statusText(frame->statusOfProtocol()));
}
