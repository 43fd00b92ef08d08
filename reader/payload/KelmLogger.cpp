/*
 * Keeps a reader's log conditions as bits of one word. A tag table gives each condition its bit,
 * and a text list switches those bits on or off. Finished lines pass unchanged to the base class.
 */
#include "KelmLogger.h"

#include "zkParameter.h"

namespace KELM {
namespace Logger {

namespace {

constexpr ZkLoggerBase::Condition kConditions[] = {
    {"logapi", KelmLogger::kLogApi},
    {"logcallback", KelmLogger::kLogCallback},
    {"logtaghandler", KelmLogger::kLogTagHandler},
    {"logpayload", KelmLogger::kLogPayload},
    {"logreaderbase", KelmLogger::kLogReaderBase},
    {"logerror", KelmLogger::kLogError},
};

}  // namespace

KelmLogger::KelmLogger(int32_t readerHandle) : ZkLoggerBase("KELM", readerHandle) {
    m_logErrorBit = kLogError;
    setLogConditions();
}

KelmLogger::~KelmLogger() = default;

void KelmLogger::writeLogMessage(const std::string& time, const std::string& header,
                                 const std::string& message) {
    ZkLoggerBase::writeLogMessage(time, header, message);
}

void KelmLogger::writeLogLine(const std::string& line) { ZkLoggerBase::writeLogLine(line); }

void KelmLogger::setLogConditions(const char* text, char separator) {
    if (text == nullptr) return;
    uint32_t word = m_logConditions.load();
    // Bits of tags not listed stay: 0x100 with logerror switched on becomes 0x10100.
    forEachCondition(text, separator, kConditions, [&](uint32_t bit, bool on) { word = on ? word | bit : word & ~bit; });
    // Stored once after the whole list, so a half-applied list is never visible.
    m_logConditions.store(word);
}

}  // namespace Logger
}  // namespace KELM
