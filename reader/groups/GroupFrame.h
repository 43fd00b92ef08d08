// The frame every group operation runs in: the lines it writes through the
// reader's logger and the queue maximum it hands to the reader core.
//
// Three kinds of line, each composed only when its condition holds:
//   entry   " RH=<handle> TID=<thread> <Class::function>:<line>"            logapi
//   OK      " RH=<handle> <Class::function>:<line> "         :: OK          logapi
//   error   " RH=<handle> <Class::function>:<line>  ERROR"   :: last result logapi or logerror
// The result lines carry no thread id; unlike the reader module's lines, the
// OK header ends in a blank and the error header has two blanks before
// "ERROR". The line number is that of the statement, so the lines of one
// operation carry different numbers.
//
// Internal header of the groups' sources; not installed.
#ifndef KELM_GROUP_FRAME_H
#define KELM_GROUP_FRAME_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "IntRdrBase.h"
#include "KelmLogger.h"
#include "zkLoggerBase.h"

namespace KELM {
namespace Internal {

// A queue maximum of the groups' size type as the queues keep it: a value
// beyond their range leaves the queue unbounded in practice.
inline uint32_t queueMaximum(size_t maximum) {
    constexpr size_t kLargest = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(maximum < kLargest ? maximum : kLargest);
}

}  // namespace Internal
}  // namespace KELM

// Entry line of a group operation; base is the group's ReaderBase pointer.
#define KELM_GROUP_LOG_ENTRY(base, message) KELM_CORE_LOG_ENTRY(base, message)

// A result line: header " RH=<handle> <Class::function>:<line>" and suffix.
// Nothing is evaluated while the condition is off; nothing thrown while the
// line is built escapes.
#define KELM_GROUP_LOG_RESULT_(base, passes, suffix, message)                                                   \
    do {                                                                                                        \
        ::KELM::Logger::KelmLogger* const kelmLogger_ = (base)->getLogger();                                   \
        if (__builtin_expect(static_cast<bool>(kelmLogger_->passes), 0)) {                                     \
            try {                                                                                               \
                const std::string kelmTime_ = kelmLogger_->currentLogTime();                                   \
                std::ostringstream kelmMessage_;                                                                \
                kelmMessage_ << message;                                                                        \
                std::string kelmHeader_ = " RH=" + std::to_string(kelmLogger_->readerHandle()) + " " +         \
                                          ZkLoggerBase::classFunction(__PRETTY_FUNCTION__) + ":" +              \
                                          std::to_string(__LINE__) + suffix;                                    \
                kelmLogger_->writeLogMessage(kelmTime_, kelmHeader_, kelmMessage_.str());                      \
            } catch (...) {                                                                                     \
            }                                                                                                   \
        }                                                                                                       \
    } while (0)

// OK line after a reader-core call that gave 0.
#define KELM_GROUP_LOG_OK(base) \
    KELM_GROUP_LOG_RESULT_(base, isLogOn(::KELM::Logger::KelmLogger::kLogApi), " ", "OK")

// Error line after a reader-core call that did not give 0: the text of the
// reader's last result.
#define KELM_GROUP_LOG_ERROR(base)                                                                  \
    KELM_GROUP_LOG_RESULT_(base, isLogErrorOn(::KELM::Logger::KelmLogger::kLogApi), "  ERROR", \
                           (base)->errorToLogString())

#endif
