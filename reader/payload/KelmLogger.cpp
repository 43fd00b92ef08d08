#include "KelmLogger.h"

#include "zkParameter.h"

namespace KELM {
namespace Logger {

namespace {

struct ConditionRow {
    const char* keyword;
    uint32_t bit;
};

constexpr ConditionRow kConditions[] = {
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
    const char* p = text;
    std::string tag, value;
    while (p != nullptr) {
        p = ZkParameter::parseSection(p, tag, value, separator, true);
        for (const ConditionRow& row : kConditions) {
            if (tag != row.keyword) continue;
            if (value == "off" || value == "0")
                word &= ~row.bit;
            else
                word |= row.bit;
        }
    }
    m_logConditions.store(word);
}

}  // namespace Logger
}  // namespace KELM
