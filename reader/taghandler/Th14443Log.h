// Internal to the ISO 14443 handlers: the log lines every operation of the
// family writes. Only the call line carries the thread id (and the
// handler's address mode); the result, status and error lines name the
// reader and the operation alone. Nothing is composed while the condition
// is off.
#ifndef KELM_TH14443_LOG_H
#define KELM_TH14443_LOG_H

#include "KelmLogger.h"
#include "Payload.h"
#include "ThBaseOperation.h"

// Call line: logapi or logtaghandler.
#define KELM_TH14443_LOG_CALL(message) KELM_TH_LOG_CALL(message)
// Result line of a success: logtaghandler.
#define KELM_TH14443_LOG_OK(message) ZK_LOG(logger, ::KELM::Logger::KelmLogger::kLogTagHandler, "", message)
// Error line: logtaghandler or logerror, " ERROR" in the head.
#define KELM_TH14443_LOG_ERROR(message) \
    ZK_LOG_ERROR(logger, ::KELM::Logger::KelmLogger::kLogTagHandler, "", message)
// The error line with the reader's text of its last result.
#define KELM_TH14443_LOG_LAST_ERROR() KELM_TH14443_LOG_ERROR(reader->errorToLogString())
// Status line of a reader status other than 0: logpayload or logerror,
// without the error flag.
#define KELM_TH14443_LOG_STATUS(status)                                                                         \
    ZK_LOG_STATEMENT_(logger,                                                                                  \
                      isLogOn(::KELM::Logger::KelmLogger::kLogPayload | ::KELM::Logger::KelmLogger::kLogError), \
                      false, "", "", ::KELM::Payload::PlBuf::stateToLogString(status))

#endif
