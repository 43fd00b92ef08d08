// Per-reader logger of libkelm: section "KELM" of the logger configuration,
// with the library's log conditions. The reader core creates one per reader
// and hands it to the payload layer.
#ifndef KELM_LOGGER_H
#define KELM_LOGGER_H

#include <cstdint>
#include <string>

#include "kelmExport.h"
#include "zkLoggerBase.h"

namespace KELM {
namespace Logger {

class KELM_API KelmLogger : public ZkLoggerBase {
public:
    // Condition bits of the [KELM] section.
    static constexpr uint32_t kLogApi = 0x1;
    static constexpr uint32_t kLogCallback = 0x2;
    static constexpr uint32_t kLogTagHandler = 0x4;
    static constexpr uint32_t kLogPayload = 0x100;
    static constexpr uint32_t kLogReaderBase = 0x200;
    static constexpr uint32_t kLogError = 0x10000;

    // Reads the output settings of [OUTPUTTER] and the conditions of [KELM].
    explicit KelmLogger(int32_t readerHandle);
    ~KelmLogger() override;

    void writeLogMessage(const std::string& time, const std::string& header,
                         const std::string& message) override;
    void writeLogLine(const std::string& line) override;

    using ZkLoggerBase::setLogConditions;
    // tag=value entries (tags in any case); "off" or "0" clears a condition,
    // any other value sets it; unknown tags are ignored.
    void setLogConditions(const char* text, char separator) override;

    // The condition word.
    uint32_t logFlags() const { return logConditions(); }
};

}  // namespace Logger
}  // namespace KELM

#endif
