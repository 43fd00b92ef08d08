#include "Payload.h"

#include <cstdio>
#include <cstring>

#include "KelmLogger.h"
#include "quirn.h"
#include "quirnMarked.h"

namespace KELM {
namespace Payload {

// Lines of the payload layer: no thread id, no error marker. Nothing is built
// when there is no logger or its conditions are off.
#define PL_LOG(loggerPtr, bits, message)               \
    do {                                               \
        Logger::KelmLogger* plLogger_ = (loggerPtr);   \
        if (plLogger_ != nullptr)                      \
            ZK_LOG(plLogger_, bits, "", message);      \
    } while (0)

namespace {

// Hex text of a payload with blank separators, secret bytes masked.
std::string payloadText(const ZkPayl& payload, const ZkSecretMarks& marks) {
    std::string text;
    payload.toString(text, ' ', &marks);
    return text;
}

void emptyPayload(ZkPayl& payload) {
    payload.m_length = 0;
    payload.m_data[0] = 0;
    payload.m_cursor = payload.m_data;
}

}  // namespace

uint32_t bytesLeft(const ZkPayl& payload) {
    // Compared as addresses, so that a cursor outside the buffer is no
    // undefined pointer comparison.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(payload.m_data);
    const uint32_t length = payload.m_length < ZkPayl::kMaxPayload ? payload.m_length : ZkPayl::kMaxPayload;
    const uintptr_t end = begin + length;
    const uintptr_t cursor = reinterpret_cast<uintptr_t>(payload.m_cursor);
    if (cursor < begin || cursor >= end) return 0;
    return static_cast<uint32_t>(end - cursor);
}

// ---------------------------------------------------------------- PlBuf

PlBuf::PlBuf() : readerHandle(-1) {}

int PlBuf::responseState(unsigned char* command) {
    if (response.m_length < 2) return kErrPayloadLength;
    response.m_cursor = response.m_data + 1;
    const unsigned char echo = response.m_data[0];
    if (command != nullptr) *command = echo;
    if (echo != request.m_data[0]) return kErrPayloadParser;
    const unsigned char status = *response.m_cursor++;
    return status;
}

int PlBuf::requestState(unsigned char* command) {
    if (request.m_length < 2) return kErrPayloadLength;
    if (command != nullptr) *command = request.m_data[0];
    const unsigned char status = request.m_data[1];
    request.m_cursor = request.m_data + 2;
    return status;
}

void PlBuf::setStandardResponse(int state) {
    const unsigned char status =
        state < 0 ? kStatusGeneralError : static_cast<unsigned char>(static_cast<unsigned int>(state) & 0xFFu);
    response.setStandardResponse(request.m_data[0], status);
}

// ---------------------------------------------------------------- PlSelector

PlSelector::PlSelector() : tagDriver(0), isoError(0) {}

void PlSelector::clear() {
    tagDriver = 0;
    uid.clear();
    isoError = 0;
}

void PlSelector::setUid(const std::vector<unsigned char>& bytes) {
    constexpr size_t kMinUid = 8;
    if (bytes.size() >= kMinUid) {
        uid = bytes;
    } else {
        uid.assign(kMinUid - bytes.size(), 0);
        uid.insert(uid.end(), bytes.begin(), bytes.end());
    }
    isoError = 0;
}

// ---------------------------------------------------------------- PlBase

PlBase::PlBase() : logger(nullptr) {}

void PlBase::setLogger(Logger::KelmLogger* newLogger) { logger = newLogger; }

int PlBase::transceive(PlBuf& buf) {
    uint32_t room = ZkPayl::kMaxPayload;
    ZkSecrets secrets = buf.secrets;
    buf.secrets.clear();
    const uint64_t connection = buf.connection;
    buf.connection = 0;
    if (buf.request.m_length > ZkPayl::kMaxPayload) {
        // A writer ran past the room: nothing of it is sent or logged.
        buf.request.wipeSecrets(&secrets.request);
        emptyPayload(buf.response);
        KELM_PL_LOG_RESULT(*this, kErrPayloadBuild);
        return kErrPayloadBuild;
    }
    // The answer before is no longer read: its secret bytes go before a new
    // answer, which may be shorter, is written over it.
    buf.response.wipeSecrets(&buf.answerSecrets);
    const bool receiveOnly = buf.request.m_length == 0;
    if (receiveOnly && secrets.answer.empty()) secrets.answer = buf.answerSecrets;
    secrets.add(ZkProt::tableSecrets(buf.request.m_data, buf.request.m_length));
    buf.answerSecrets = secrets.answer;
    PL_LOG(logger, kLogPayload, "  >>  " << payloadText(buf.request, secrets.request));
    emptyPayload(buf.response);
    sentCount.fetch_add(1);
    ZkSecretMarks logged;
    const int32_t result = QUIRN_TransceiveOn(buf.readerHandle, connection, buf.request.m_data, buf.request.m_length,
                                              buf.response.m_data, &room, &secrets, &logged);
    // Keys and passwords stay in the request no longer than its exchange.
    buf.request.wipeSecrets(&secrets.request);
    if (result == 0) {
        // The library never reports more than the room; the clamp keeps a
        // faulty report from reaching past the buffer.
        buf.response.m_length = room <= ZkPayl::kMaxPayload ? room : ZkPayl::kMaxPayload;
        // The answer is logged and wiped by its request's marks and by those
        // the library logged it with, whichever request it answered.
        for (uint32_t i = 0; i < buf.response.m_length && !buf.foreignSecrets && !logged.empty(); ++i)
            if (logged.covers(i) && !secrets.answer.covers(i)) buf.foreignSecrets = true;
        secrets.answer.add(logged);
        buf.answerSecrets = secrets.answer;
        PL_LOG(logger, kLogPayload, "  <<  " << payloadText(buf.response, secrets.answer));
        return 0;
    }
    emptyPayload(buf.response);
    PL_LOG(logger, kLogPayloadOrError, "QUIRN_Transceive returned " << result);
    return result;
}

int PlBase::checkLine(PlBuf& buf) {
    checkedCount.store(sentCount.load());
    const int32_t result = QUIRN_CheckLine(buf.readerHandle);
    if (result != 0) PL_LOG(logger, kLogPayloadOrError, "QUIRN_CheckLine returned " << result);
    return result;
}

void PlBase::logResult(const char* signature, int line, int state) const {
    Logger::KelmLogger* const log = logger;
    if (log == nullptr || !log->isLogOn(kLogPayloadOrError)) return;
    try {
        log->logStatement(log->currentLogTime(), signature, line, false, std::string(),
                          PlBuf::stateToLogString(state));
    } catch (...) {
        // Logging never disturbs the command it reports.
    }
}

void finishRequest(ZkPayl& payload, unsigned char* end) {
    payload.m_length = static_cast<uint32_t>(end - payload.m_data);
    payload.m_cursor = end;
}

void plainCommand(PlBuf& buf, unsigned char command) {
    unsigned char* c = buf.request.m_data;
    *c++ = command;
    finishRequest(buf.request, c);
}

int exchangeChecked(PlBase& pl, PlBuf& buf, const char* signature, int line) {
    int r = pl.transceive(buf);
    if (r != 0) return r;  // already logged by transceive
    r = buf.responseState(nullptr);
    if (r != 0) pl.logResult(signature, line, r);
    return r;
}

int exchangeForData(PlBase& pl, PlBuf& buf, uint32_t minData, const char* signature, int line) {
    const int r = exchangeChecked(pl, buf, signature, line);
    if (r != 0) return r;
    if (bytesLeft(buf.response) >= minData) return 0;
    pl.logResult(signature, line, kErrPayloadLength);
    return kErrPayloadLength;
}

}  // namespace Payload
}  // namespace KELM
