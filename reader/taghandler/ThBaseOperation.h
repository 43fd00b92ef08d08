// Internal to the transponder handlers: the scope of one handler operation
// and the handlers' log lines.
#ifndef KELM_TH_BASE_OPERATION_H
#define KELM_TH_BASE_OPERATION_H

#include <mutex>
#include <thread>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "ThBase.h"

namespace KELM {
namespace TagHandler {

// An operation of the reader (ReaderBase::Operation): the command lock for
// the whole operation, a call the reader's destructor waits for, and the
// operation's exchanges, which the line check follows where the outermost
// operation's verdict calls for it (ReaderBase::operationResult, reached
// through setLastError). Where the outermost operation ends, the secret
// bytes of its requests and answers (the passwords of a Reserved-bank read)
// leave the request and response buffers, whatever the result.
class ThBase::Operation {
public:
    explicit Operation(Internal::ReaderBase& reader) : operation(reader) {}
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    Internal::ReaderBase::Operation operation;
};

// The data an operation read, for its result line: text(data), or "##" for
// each byte when an answer of the operation held bytes that the
// communication library marked and its own request did not (a repeat of
// another request's answer taken for it), since only the library could tell.
template <typename Text>
std::string answerDataText(const Payload::PlBuf& buf, const std::vector<uint8_t>& data, Text text) {
    if (!buf.foreignSecrets) return text(data);
    std::string masked;
    for (size_t i = 0; i < data.size(); ++i) masked += i == 0 ? "##" : " ##";
    return masked;
}

}  // namespace TagHandler
}  // namespace KELM

// Log lines of the handlers, written to the reader's logger. Each header
// carries the calling thread's id behind the reader handle. Nothing is
// composed while the condition is off.
#define KELM_TH_LOG_TID " TID=" << std::this_thread::get_id()
// Call line: the handler's address mode behind the header.
#define KELM_TH_LOG_CALL(message)                                                                          \
    ZK_LOG_TAIL(logger, ::KELM::Logger::KelmLogger::kLogApi | ::KELM::Logger::KelmLogger::kLogTagHandler,  \
                KELM_TH_LOG_TID, " " << thTag->addrModeToLogString(), message)
// Success line.
#define KELM_TH_LOG_OK(message) ZK_LOG(logger, ::KELM::Logger::KelmLogger::kLogTagHandler, KELM_TH_LOG_TID, message)
// Error line: the reader's text of its last result.
#define KELM_TH_LOG_ERROR() \
    ZK_LOG_ERROR(logger, ::KELM::Logger::KelmLogger::kLogTagHandler, KELM_TH_LOG_TID, reader->errorToLogString())
// Error line of an answer shorter than its own counts.
#define KELM_TH_LOG_PAYLOAD_ERROR(state)                                                        \
    ZK_LOG_ERROR(logger, ::KELM::Logger::KelmLogger::kLogPayload, KELM_TH_LOG_TID,               \
                 ::KELM::Payload::PlBuf::stateToLogString(state))

#endif
