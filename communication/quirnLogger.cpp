#include "quirnLogger.h"

#include <cstdio>

#include "quirnCore.h"
#include "zkHelper.h"
#include "zkParameter.h"
#include "zkProtocol.h"

namespace {

struct StatusRow {
    unsigned char status;
    const char* text;
};

constexpr StatusRow kStatusTexts[] = {
    {0x00, "Ok"},
    {0x01, "No transponder in reader field"},
    {0x02, "False transponder data"},
    {0x03, "Transponder write error"},
    {0x04, "Transponder address error"},
    {0x05, "Wrong transponder type"},
    {0x06, "Transponder read error"},
    {0x07, "Select error"},
    {0x08, "Authent error"},
    {0x09, "Invalid address"},
    {0x0A, "Transponder changed"},
    {0x0B, "RF collision"},
    {0x0C, "RF weak collision"},
    {0x0E, "General error"},
    {0x0F, "Reader is busy"},
    {0x10, "EEPROM Error"},
    {0x11, "Parameter range error"},
    {0x13, "Login request"},
    {0x14, "Login error"},
    {0x15, "Read protection"},
    {0x16, "Write protection"},
    {0x18, "Wrong firmware"},
    {0x19, "Crypto processing error"},
    {0x20, "External device communication error"},
    {0x31, "No SAM detected"},
    {0x32, "Requested SAM is not activated"},
    {0x33, "SAM is already activated"},
    {0x34, "Requested protocol is not supported by the SAM"},
    {0x35, "SAM communication error"},
    {0x36, "SAM Timeout"},
    {0x80, "Unknown Command"},
    {0x81, "Protocol length error"},
    {0x82, "Command not available"},
    {0x83, "RF communication error"},
    {0x84, "RF warning"},
    {0x85, "Synchronization error"},
    {0x86, "Unsupported command option"},
    {0x90, "Data table overrun"},
    {0x92, "No valid data"},
    {0x93, "Data table overflow"},
    {0x94, "More data"},
    {0x95, "Iso error"},
    {0x96, "Iso14443 error"},
    {0x97, "Crypto processing error in RF communication"},
    {0xF1, "Hardware warning"},
    {0xF2, "Initialization warning"},
    {0xF8, "Internal process cancelled"},
};

struct ConditionRow {
    const char* keyword;
    uint32_t bit;
};

constexpr ConditionRow kConditions[] = {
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

QuirnLogger::~QuirnLogger() { closeDatagramSocket(m_appSocket); }

void QuirnLogger::setLogConditions(const char* text, char separator) {
    uint32_t word = m_logConditions.load();
    const char* p = text;
    std::string tag, value;
    while (p != nullptr) {
        p = ZkParameter::parseSection(p, tag, value, separator, true);
        for (const ConditionRow& row : kConditions) {
            if (tag != row.keyword) continue;
            const bool on = value != "off" && value != "0";
            if (!on) {
                word &= ~row.bit;
            } else {
                word |= row.bit;
                if (row.bit == kLogProtocol) word &= ~kLogPayload;
                if (row.bit == kLogPayload) word &= ~kLogProtocol;
            }
        }
    }
    m_logConditions.store(word);
}

void QuirnLogger::switchToWholeFrames() {
    m_logConditions.fetch_or(kLogProtocol);
    m_logConditions.fetch_and(~kLogPayload);
}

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
    m_udpOn = !addr.empty() && port >= 1 && port <= 65535;
    if (m_udpOn) m_appSocket.createByAddress(addr, port);
}

void QuirnLogger::setAppLogCallback(void* context, QuirnAppLogCallback callback) {
    if (callback != nullptr) switchToWholeFrames();
    m_callback.set({callback, context});
}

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
            target.function(m_readerHandle, target.context, line.c_str());
        });
    }
    {
        std::lock_guard<std::mutex> lock(m_udpLock);
        if (m_udpOn && m_appSocket.m_descriptor >= 0) sendLineDatagram(m_appSocket, line);
    }
}

std::string QuirnLogger::statusText(unsigned char status) {
    for (const StatusRow& row : kStatusTexts)
        if (row.status == status) return row.text;
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "Reader status 0x%02x", status);
    return buffer;
}

std::string QuirnLogger::payloadHeader(const QuirnStack* stack) {
    return " RH=" + std::to_string(stack->m_readerHandle.load()) + " " + stack->m_channelName;
}

std::string QuirnLogger::protocolHeader(const QuirnStack* stack, const ZkProt* frame) {
    std::string header = payloadHeader(stack) + ":" + ZkProt::generationToString(frame->generation());
    if (frame->generation() == ZkProt::kGenEnhanced)
        header += ":" + ZkProt::directionToString(frame->directionOfProtocol());
    return header;
}

void QuirnLogger::writeFrameLine(const std::string& header, const std::string& message) {
    try {
        const std::string line = toLineString(currentLogTime(), header, message);
        writeLogLine(line);
        writeAppLogLine(line);
    } catch (...) {
        // Logging never disturbs the operation it reports.
    }
}

void QuirnLogger::logTransmitProtocol(const QuirnStack* stack, const ZkProt* frame) {
    writeFrameLine(protocolHeader(stack, frame), "  >>  " + frame->protocolToString());
}

void QuirnLogger::logTransmitPayload(const QuirnStack* stack, const ZkProt* frame) {
    writeFrameLine(payloadHeader(stack), "  >>  " + frame->payloadToString());
}

void QuirnLogger::logReceiveProtocol(const QuirnStack* stack, const ZkProt* frame, bool valid) {
    writeFrameLine(protocolHeader(stack, frame), std::string("  <<  ") + (valid ? "" : "INVALID PROTOCOL ") +
                                                     frame->protocolToString() + "  " +
                                                     statusText(frame->statusOfProtocol()));
}

void QuirnLogger::logReceivePayload(const QuirnStack* stack, const ZkProt* frame, bool valid) {
    writeFrameLine(payloadHeader(stack), std::string("  <<  ") + (valid ? "" : "INVALID PROTOCOL ") +
                                             frame->payloadToString() + "  " +
                                             statusText(frame->statusOfProtocol()));
}
