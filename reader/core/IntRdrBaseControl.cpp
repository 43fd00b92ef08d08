// Reader control commands of ReaderBase: resets, RF field, noise level,
// outputs and inputs, the clock, raw exchanges, the reader login and the
// key-storing commands.
//
// Each operation holds the command lock for its exchange, checks the
// arguments for which the reader core has a rule of its own (a failed check
// stores its error and sends nothing), lets the payload layer build,
// exchange and parse the command on the command buffer, and stores the
// result as the last result. Keys and passwords pass straight through to
// the payload layer: nothing here keeps or logs them.
#include <cstring>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "HexConvert.h"
#include "IntRdrBase.h"
#include "KelmDateTime.h"
#include "KelmNoiseLevel.h"
#include "KelmOutSett.h"
#include "KelmOutSett04.h"
#include "zkProtocol.h"

namespace KELM {
namespace Internal {

namespace {

constexpr int kErrNoResetForType = -101;
constexpr int kErrPayloadLength = -102;
constexpr int kErrParameter = -120;
constexpr int kErrDcNotSupported = -121;
constexpr int kErrNoClock = -122;

constexpr int kClockNone = 0;
constexpr int kClockTime = 1;
constexpr int kClockDateTime = 2;

// Flags of the RF output byte of 0x6A besides the antenna number.
constexpr unsigned char kRfMaintainHostMode = 0x80;
constexpr unsigned char kRfDcOn = 0x10;

constexpr size_t kReaderIdDigits = 8;
constexpr unsigned int kMifareKeyAddresses = 8;
constexpr unsigned int kIso14443KeyIndexes = 4;
constexpr unsigned int kUcodeDnaKeyIndexes = 2;

bool isOneOf(uint32_t type, std::initializer_list<uint32_t> types) {
    for (uint32_t t : types)
        if (t == type) return true;
    return false;
}

// Plain hex text, two upper-case digits per byte, no separators.
std::string plainHex(const std::vector<unsigned char>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) ZkProt::appendByteToHexString(b, text);
    return text;
}

// Characters of a hex text that stand for bytes (white space separates them).
size_t hexDigitCount(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') ++n;
    return n;
}

// The exchange of the raw request already in the command buffer: the
// whole answer, command and status bytes included, goes to response; the
// result is the answer's status byte.
int exchangeRaw(ReaderBase& reader, std::vector<unsigned char>& response) {
    Payload::PlBuf& buf = reader.getPlBuf();
    int r = reader.getPayload().transceive(buf);
    if (r != 0) {
        reader.setLastResult(r);
        return r;
    }
    buf.response.toVector(response);
    // An answer without a status byte is handed out as it came, but has no
    // status to report.
    r = buf.response.m_length < 2 ? kErrPayloadLength : buf.response.m_data[1];
    // The application's copy is the answer's only one: its secret bytes
    // (the passwords of a Reserved-bank read) leave the command buffer.
    buf.response.wipeSecrets(&buf.answerSecrets);
    reader.setLastResult(r);
    return r;
}

}  // namespace

// ---------------------------------------------------------------- resets and RF

int ReaderBase::rfControllerReset() {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.rfControllerReset_63(plBuf);
    setLastResult(r);
    return r;
}

int ReaderBase::systemReset(unsigned char mode) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.systemReset_64(plBuf, mode);
    setLastResult(r);
    return r;
}

int ReaderBase::hardReset() {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const uint32_t type = getReaderType();
    if (isOneOf(type, {31, 33, 50, 60, 61, 62, 76, 78, 82, 83, 85})) return rfControllerReset();
    if (isOneOf(type, {43, 45, 54, 64, 77, 84, 86, 89, 91, 100, 101, 111, 114, 116, 140, 303, 351, 396, 398, 607,
                       652, 654, 863}))
        return systemReset(0x00);
    if (isOneOf(type, {44, 94})) return systemReset(0x01);
    setLastResult(kErrNoResetForType);
    return kErrNoResetForType;
}

int ReaderBase::rfReset() {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.rfReset_69(plBuf);
    setLastResult(r);
    return r;
}

int ReaderBase::rfOff() {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.rfOutput_6A(plBuf, 0x00);
    setLastResult(r);
    return r;
}

int ReaderBase::rfOn(int antNo, bool maintainHostMode, bool dcOn) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    if (antNo < 1 || antNo > 4) {
        setLastResult(kErrParameter);
        return kErrParameter;
    }
    unsigned char flags = static_cast<unsigned char>(antNo);
    if (maintainHostMode) flags |= kRfMaintainHostMode;
    if (dcOn) {
        if (!isOneOf(getReaderType(), {43, 44})) {
            setLastResult(kErrDcNotSupported);
            return kErrDcNotSupported;
        }
        flags |= kRfDcOn;
    }
    const int r = payload.rfOutput_6A(plBuf, flags);
    setLastResult(r);
    return r;
}

// ---------------------------------------------------------------- noise, outputs, inputs

int ReaderBase::getNoiseLevel(NoiseLevel& level) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    uint16_t minimum = 0, average = 0, maximum = 0;
    const int r = payload.getNoiseLevel_6D(plBuf, minimum, average, maximum);
    level.minimum = minimum;
    level.average = average;
    level.maximum = maximum;
    setLastResult(r);
    return r;
}

int ReaderBase::setOutput(unsigned char mode, const std::vector<OutputSetting>& settings) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.setOutput_72(plBuf, mode, settings);
    setLastResult(r);
    return r;
}

int ReaderBase::setOutput(const std::vector<OutputSetting_04>& settings) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.setOutput_72_04(plBuf, settings);
    setLastResult(r);
    return r;
}

int ReaderBase::getInput(uint32_t& input) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    unsigned char state = 0;
    const int r = payload.getInput_74(plBuf, state);
    input = state;
    setLastResult(r);
    return r;
}

// ---------------------------------------------------------------- clock

int ReaderBase::getClockSupport() const {
    const uint32_t type = getReaderType();
    if (isOneOf(type, {43, 44, 94, 100, 101, 111, 303, 351, 607, 863})) return kClockDateTime;
    if (isOneOf(type, {45, 54, 64, 77})) return kClockTime;
    if (type == 91) {
        // Readers of this type keep the date only from a hardware revision on.
        std::lock_guard<std::mutex> lock(infoMutex);
        return (cachedReaderInfo.rfcFw.hwRevision & 0x80u) != 0 ? kClockDateTime : kClockTime;
    }
    return kClockNone;
}

int ReaderBase::setSystemClock(const DateTime& dateTime) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    int r = kErrNoClock;
    switch (getClockSupport()) {
        case kClockTime: r = payload.setTime_85(plBuf, dateTime); break;
        case kClockDateTime: r = payload.setDateTime_87(plBuf, dateTime); break;
        default: break;
    }
    setLastResult(r);
    return r;
}

int ReaderBase::getSystemClock(DateTime& dateTime) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    int r = kErrNoClock;
    switch (getClockSupport()) {
        case kClockTime: r = payload.getTime_86(plBuf, dateTime); break;
        case kClockDateTime: r = payload.getDateTime_88(plBuf, dateTime); break;
        default: break;
    }
    setLastResult(r);
    return r;
}

int ReaderBase::setSystemTimezone(const std::string& timezone) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.setTimezone_89(plBuf, timezone);
    setLastResult(r);
    return r;
}

// ---------------------------------------------------------------- raw exchange

int ReaderBase::transceive(const std::vector<unsigned char>& request, std::vector<unsigned char>& response) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    if (!plBuf.request.fromVector(request)) {
        setLastResult(kErrPayloadLength);
        return kErrPayloadLength;
    }
    plBuf.request.m_cursor = plBuf.request.m_data + plBuf.request.m_length;
    return exchangeRaw(*this, response);
}

int ReaderBase::checkLine() {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.checkLine(plBuf);
    setLastResult(r);
    return r;
}

void ReaderBase::operationStarts() {
    if (operationDepth++ > 0) return;
    operationFirstExchange = payload.exchangesMade();
    operationVerdictAt = operationFirstExchange;
    operationSpans = false;
    operationLeftOpen = false;
    operationThread.store(std::this_thread::get_id());
    changesBegin();
}

void ReaderBase::wipeOperationSecrets() {
    if (operationDepth != 1) return;
    plBuf.request.wipeSecrets(&plBuf.secrets.request);
    plBuf.secrets.clear();
    plBuf.response.wipeSecrets(&plBuf.answerSecrets);
    plBuf.foreignSecrets = false;
}

void ReaderBase::operationEnds(int verdict) {
    if (operationDepth > 1) {
        --operationDepth;
        return;
    }
    wipeOperationSecrets();
    // Exchanges made after the last result the operation passed (its
    // result came from a nested call and was handed on as it was): the
    // verdict on its last result still follows them, so that a shift among
    // them never reaches the next operation.
    const uint32_t made = payload.exchangesMade();
    if (made != operationVerdictAt) {
        const int checked = operationVerdict(lastResult.load());
        if (checked < 0) verdict = checked;
    }
    if (made != operationFirstExchange) afterSeveralAnswers = operationOfSeveral();
    changesEnd(verdict);
    operationDepth = 0;
    operationThread.store(std::thread::id());
}

bool ReaderBase::operationOfSeveral() const {
    return payload.exchangesMade() - operationFirstExchange >= 2 || operationSpans;
}

void ReaderBase::operationSpansCalls() {
    if (operationThread.load() == std::this_thread::get_id() && operationDepth > 0) operationSpans = true;
}

void ReaderBase::answersMayFollow() {
    if (operationThread.load() == std::this_thread::get_id() && operationDepth > 0) operationLeftOpen = true;
}

int ReaderBase::operationResult(int result) {
    // Inside a nested operation the result goes on to the outermost one,
    // which gives the verdict for all of them.
    if (operationThread.load() != std::this_thread::get_id() || operationDepth != 1) return result;
    return operationVerdict(result);
}

int ReaderBase::operationVerdict(int result) {
    constexpr int kMoreData = 0x94;
    // The communication library's own failures (a receive timeout, a cut
    // frame) have put the line out of step already: its next request
    // brings the barrier.
    constexpr int kLineFailures = -5000;
    operationVerdictAt = payload.exchangesMade();
    if (result == kMoreData) return result;
    const bool leftOpen = operationLeftOpen;
    if (result <= kLineFailures && !leftOpen) return result;
    if (payload.exchangesUnchecked() == 0) return result;
    if (!leftOpen && !afterSeveralAnswers && !operationOfSeveral()) return result;
    // Also after a refusal: what the operation failed on may have been an
    // answer shifted by a repeat, and the shift must not reach the next
    // operation. The operation's own failure stays its result.
    operationLeftOpen = false;
    const int r = payload.checkLine(plBuf);
    if (r == 0 || result < 0) return result;
    setLastResult(r);
    return r;
}

int ReaderBase::transceive(const std::string& request, std::string& response) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    // Two digits per byte: more digits than the buffer holds bytes cannot
    // convert without being cut.
    const size_t digits = hexDigitCount(request);
    if (digits > 2u * ZkPayl::kMaxPayload || !plBuf.request.fromString(request)) {
        // A text that fails part way leaves the bytes before the fault in
        // the buffer: they may be a key.
        explicit_bzero(plBuf.request.m_data, std::min<size_t>(digits / 2 + 1, ZkPayl::kMaxPayload));
        plBuf.request.m_length = 0;
        plBuf.request.m_cursor = plBuf.request.m_data;
        setLastResult(kErrPayloadLength);
        return kErrPayloadLength;
    }
    plBuf.request.m_cursor = plBuf.request.m_data + plBuf.request.m_length;
    std::vector<unsigned char> bytes;
    const int r = exchangeRaw(*this, bytes);
    if (r >= 0 || r == kErrPayloadLength) response = plainHex(bytes);
    // The answer may hold passwords; the text handed out is the only copy.
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    return r;
}

// ---------------------------------------------------------------- login and keys

int ReaderBase::readerLogin(const std::string& readerId) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    setLastResult(0);
    // Eight hexadecimal digits and nothing else: a sign, a blank or another
    // character would be read as another identifier, or as 0.
    const bool hexDigits = std::all_of(readerId.begin(), readerId.end(),
                                       [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; });
    if (readerId.size() != kReaderIdDigits || !hexDigits) {
        setLastResult(kErrParameter);
        return kErrParameter;
    }
    const int r = payload.readerLogin_A0(plBuf, Utility::HexConvert::toUInt32(readerId));
    setLastResult(r);
    return r;
}

int ReaderBase::readerLogin(const std::string& user, const std::string& password) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.readerLogin_A1(plBuf, user, password);
    setLastResult(r);
    return r;
}

int ReaderBase::writeTagAuthentKeyMifare(const KeyMifareClassic& key, unsigned char keyAddress) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    if (keyAddress >= kMifareKeyAddresses) {
        if (logger) ZK_LOG_ERROR(logger, Logger::KelmLogger::kLogReaderBase, "",
                                 "Invalid address=" << static_cast<unsigned int>(keyAddress));
        setLastResult(kErrParameter);
        return kErrParameter;
    }
    const int r = payload.writeMifareKey_A2(plBuf, key, keyAddress);
    setLastResult(r);
    return r;
}

int ReaderBase::writeTagAuthentKeyIso14443(const KeyMifareDesfire& key, unsigned char keyIndex, bool persistent) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    if (keyIndex >= kIso14443KeyIndexes) {
        if (logger) ZK_LOG_ERROR(logger, Logger::KelmLogger::kLogReaderBase, "",
                                 "Invalid index=" << static_cast<unsigned int>(keyIndex));
        setLastResult(kErrParameter);
        return kErrParameter;
    }
    const int r = payload.writeTagAuthentKey_A3(plBuf, key, keyIndex, persistent);
    setLastResult(r);
    return r;
}

int ReaderBase::writeTagAuthentKeyUcodeDna(const KeyAes& key, unsigned char keyIndex, bool persistent) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    if (keyIndex >= kUcodeDnaKeyIndexes) {
        if (logger) ZK_LOG_ERROR(logger, Logger::KelmLogger::kLogReaderBase, "",
                                 "Invalid index=" << static_cast<unsigned int>(keyIndex));
        setLastResult(kErrParameter);
        return kErrParameter;
    }
    const int r = payload.writeTagAuthentKey_A3(plBuf, key, keyIndex, persistent);
    if (r == kErrParameter && logger)
        ZK_LOG_ERROR(logger, Logger::KelmLogger::kLogReaderBase, "",
                     "Cannot write UcodeDNA AuthentKey: Invalid key length or AES type parameter");
    setLastResult(r);
    return r;
}

int ReaderBase::writeTagAuthentKeyEpc(const KeyEpc& key, bool persistent) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.writeUhfEpcTagAuthentKey_AD(plBuf, key, persistent);
    setLastResult(r);
    return r;
}

int ReaderBase::setupReaderPassword(const std::string& user, const std::string& password,
                                    const SetPasswordParam& param) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    const int r = payload.setupReaderPassword_A4(plBuf, user, password, param);
    setLastResult(r);
    return r;
}

}  // namespace Internal
}  // namespace KELM
