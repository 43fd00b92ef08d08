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

// The answer of a group that no reader module has attached (a group built
// on its own): there is no reader, so nothing of it is available.
constexpr int kNoReader = -114;  // "Configuration memory (RAM) not available"

// A count of the groups' size type in 32 bits, clamped, never cut: a value
// beyond the range stays beyond every limit the reader core checks.
inline uint32_t clampedCount(size_t count) {
    constexpr size_t kLargest = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(count < kLargest ? count : kLargest);
}

// A queue maximum as the queues keep it: a value beyond their range leaves
// the queue unbounded in practice.
inline uint32_t queueMaximum(size_t maximum) { return clampedCount(maximum); }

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

// OK line with a message of its own.
#define KELM_GROUP_LOG_OK_TEXT(base, message) \
    KELM_GROUP_LOG_RESULT_(base, isLogOn(::KELM::Logger::KelmLogger::kLogApi), " ", message)

// Opens a group operation: a group no reader module has attached returns
// noReader at once (kNoReader, or the neutral value of the result type); otherwise the operation holds a call scope, so that
// deleting the module on another thread waits until it has left.
#define KELM_GROUP_ENTER(noReader)     \
    if (reader == nullptr) return noReader; \
    const ::KELM::Internal::ReaderBase::CallScope kelmCallScope_(*reader)

// Opens a group operation that sends requests: as KELM_GROUP_ENTER, and
// the operation holds the command lock for all of its requests. Its result
// passes KELM_GROUP_RESULT, which gives the verdict of the outermost
// operation: the line check where ReaderBase::operationResult calls for it.
#define KELM_GROUP_OPERATION(noReader)     \
    if (reader == nullptr) return noReader; \
    ::KELM::Internal::ReaderBase::Operation kelmOperation_(*reader)

// The result of the operation KELM_GROUP_OPERATION opened, after the line
// check that its requests may call for.
#define KELM_GROUP_RESULT(value) kelmOperation_.result(value)

// The OK line for a result of 0, else the error line.
#define KELM_GROUP_LOG_OUTCOME(base, result) \
    do {                                     \
        if ((result) == 0)                   \
            KELM_GROUP_LOG_OK(base);         \
        else                                 \
            KELM_GROUP_LOG_ERROR(base);      \
    } while (0)

#endif
