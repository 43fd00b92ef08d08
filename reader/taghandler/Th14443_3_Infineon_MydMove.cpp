/*
 * Sends my-d move chip commands as transparent frames and judges the chip's raw answer here, bit
 * count and CRC_A included. An operation checks its arguments, lets frameRequest write the header
 * and transmit bit count, appends exactly that many bits of chip bytes and calls exchangeFrame;
 * compatibilityWriteCmd runs compatibilityFirstStep before that. Both steps only return an
 * Outcome. KELM_TH_MYDMOVE_FINISH then stores its result, writes the log line and leaves the
 * operation.
 */
#include "Th14443_3_Infineon_MydMove.h"

#include <string>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Crc.h"
#include "Th14443Log.h"
#include "ThPayload.h"
#include "zkProtocol.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCmdTransparent = 0xBD;
constexpr uint8_t kCodeTransparent = 0x03;
constexpr uint32_t kHeaderValue = 0x0090;
constexpr uint8_t kHeaderByte = 0x7F;
constexpr uint32_t kReaderType84 = 84;
constexpr uint8_t kReaderByte84 = 0x07;
constexpr uint8_t kReaderByteOther = 0x05;

// Chip commands, sent as the first byte behind the bit count, unlike the two reader command bytes
// above that open the request.
constexpr uint8_t kChipRead4 = 0x30;
constexpr uint8_t kChipRead2 = 0x31;
constexpr uint8_t kChipWrite1 = 0xA2;
constexpr uint8_t kChipWrite2 = 0xA1;
constexpr uint8_t kChipCompatibilityWrite = 0xA0;
constexpr uint8_t kChipDecrement = 0xD0;
constexpr uint8_t kChipAccess = 0xB2;
constexpr uint8_t kChipSetPassword = 0xB1;

// The chip's 4-bit acknowledge.
constexpr uint32_t kAckBits = 4;
constexpr uint8_t kAck = 0x0A;

constexpr size_t kMaxReadAddress = 0x25;
constexpr size_t kMaxCounter = 4095;
constexpr size_t kPasswordMinimum = 8;
// Password bytes behind the chip command: 40 transmitted bits.
constexpr size_t kPasswordSent = 4;
constexpr size_t kCrcBytes = 2;

constexpr int kErrLength = Payload::kErrPayloadLength;
constexpr int kErrParser = Payload::kErrPayloadParser;
constexpr int kErrParameter = Payload::kErrCommandParameter;
// Reported for an answer whose bit count does not fit, by the operations that choose this code in
// their Evaluation and by compatibilityFirstStep.
constexpr int kErrResponse = -125;
// Reported for a 4-bit answer that is not the acknowledge the operation waits for.
constexpr int kErrTagFailed = -126;

// Lower-case hex without prefix or padding, for log texts. Digits are put in front from the lowest
// up, so 0x26 gives "26"; the loop runs at least once, so 0 gives "0".
std::string hex(size_t value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    return text;
}

// Starts a transparent request with its header and transmit bit count.
ThRequest frameRequest(Payload::PlBuf& buf, Internal::ReaderBase* reader, uint32_t bits) {
    // Started without command bytes because preparePaylaod writes them itself from the start of
    // the buffer. bits counts only what the caller appends afterwards: 16 for a command and an
    // address byte.
    ThRequest request(buf.request, {});
    InfineonTransparentCommandPayload::preparePaylaod(request.payload(), reader);
    request.value16(bits);
    return request;
}

}  // namespace

// How an answer is taken: an acknowledge (data 0) or n data bytes with
// their CRC_A, and the codes that differ between the operations.
struct ThIso14443_3_Infineon_MydMove::Evaluation {
    // The operations fill this struct by position, so a change in the order of the fields changes
    // the meaning of every initialiser list.
    size_t dataBytes;      // 0: acknowledge
    int shortCode;         // fewer than 2 bytes behind the status
    int unexpectedCode;    // a 4-bit answer without its byte, or other bits for an acknowledge
    int wrongLengthCode;   // data announced but another count of bytes
};

// The result, whether a reader status other than 0 ended the exchange, and
// the error line's text (empty: none).
struct ThIso14443_3_Infineon_MydMove::Outcome {
    // 0, a negative code or, with readerStatus set, the reader's status. A failed transceive
    // leaves readerStatus false and error empty, so only its code is passed on.
    int result = 0;
    bool readerStatus = false;
    std::string error;
};

// Stores the outcome's result, writes its status or error line and returns
// what was stored (the line check's failure, after an operation of two
// requests whose check failed). A macro, so that the lines name the
// operation.
#define KELM_TH_MYDMOVE_FINISH(outcome)                                      \
    do {                                                                      \
        const auto& finished_ = (outcome);                                   \
        const int stored_ = setLastError(finished_.result);                  \
        if (finished_.readerStatus) KELM_TH14443_LOG_STATUS(finished_.result); \
        if (!finished_.error.empty()) KELM_TH14443_LOG_ERROR(finished_.error); \
        if (stored_ != finished_.result) KELM_TH14443_LOG_LAST_ERROR();      \
        return stored_;                                                      \
    } while (0)

// An argument check that failed: its line, -120 stored and returned.
#define KELM_TH_MYDMOVE_REFUSE(message)                \
    do {                                              \
        KELM_TH14443_LOG_ERROR(message);              \
        return setLastError(kErrParameter);           \
    } while (0)

// Writes 8 bytes from the start of the buffer, over anything already there: 2 command bytes, the
// 16-bit header value and 4 tail bytes. The buffer must have room for them. Length and cursor are
// moved together so that the next append lands at offset 8.
void InfineonTransparentCommandPayload::preparePaylaod(ZkPayl& request, Internal::ReaderBase* reader) {
    request.m_data[0] = kCmdTransparent;
    request.m_data[1] = kCodeTransparent;
    request.m_length = 2;
    request.m_cursor = request.m_data + 2;
    ZkProt::setValue16(kHeaderValue, &request.m_cursor);
    request.m_length += 2;
    // The second tail byte depends on the reader: 0x07 for type 84, 0x05 for other types.
    const uint8_t tail[] = {kHeaderByte, reader->getReaderType() == kReaderType84 ? kReaderByte84 : kReaderByteOther,
                            0x00, 0x00};
    for (uint8_t b : tail) {
        *request.m_cursor++ = b;
        ++request.m_length;
    }
}

ThIso14443_3_Infineon_MydMove::ThIso14443_3_Infineon_MydMove(Internal::ReaderBase* reader, const TagItem& item,
                                                             const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_Infineon_MydMove::~ThIso14443_3_Infineon_MydMove() = default;

std::string ThIso14443_3_Infineon_MydMove::transponderName() const { return "ISO 14443-3 Type A : Infineon my-d move"; }

// Sends the prepared request and checks the answer in steps, each relying on the one before:
// transport, reader status, bit count, byte count, CRC. Nothing reaches data unless all of them
// pass, and nothing is stored as last result here.
ThIso14443_3_Infineon_MydMove::Outcome ThIso14443_3_Infineon_MydMove::exchangeFrame(const Evaluation& evaluation,
                                                                                    std::vector<uint8_t>* data) {
    Outcome out;
    const int sent = transceive();
    if (sent < 0) {
        out.result = sent;
        return out;
    }
    // Also moves the response cursor behind the status byte, where the answer's bit count starts.
    out.result = plBuf->responseState(nullptr);
    if (out.result != 0) {
        out.readerStatus = true;
        return out;
    }
    ThAnswer answer(plBuf->response);
    // The bit count takes 2 bytes and must be there before value16 reads it.
    if (answer.left() < 2) {
        out.result = evaluation.shortCode;
        out.error = "Expected at least 2 bytes in response payload, but found only " + std::to_string(answer.left()) +
                    " bytes";
        return out;
    }
    const uint32_t respBits = answer.value16();
    const bool fourBitAnswer = respBits == kAckBits && answer.left() >= 1;
    if (fourBitAnswer) {
        const uint8_t value = answer.byte();
        // The acknowledge is a success only where no data is expected; 0x0A in answer to a read
        // ends as -126 like any other 4-bit value.
        if (evaluation.dataBytes == 0 && value == kAck) return out;
        out.result = kErrTagFailed;
        out.error = "Error command failed with status " + std::to_string(value) +
                    " (respBits=" + std::to_string(respBits) + ")";
        return out;
    }
    const size_t n = evaluation.dataBytes;
    // Reached with 4 bits only when the value byte is absent. For an acknowledge, any other bit
    // count ends here too.
    if (n == 0 || respBits == kAckBits) {
        out.result = evaluation.unexpectedCode;
        out.error = "Unknown error respBits=" + std::to_string(respBits);
        return out;
    }
    // The chip's count includes the CRC: 16 data bytes need 8 * (16 + 2) = 144 bits.
    if (respBits != 8 * (n + kCrcBytes)) {
        out.result = kErrLength;
        out.error = "Unexpected response length: respBits=" + std::to_string(respBits);
        return out;
    }
    const uint32_t left = answer.left();
    // The announced bits may disagree with the bytes delivered. This check keeps the CRC run below
    // inside the response.
    if (left != n + kCrcBytes) {
        out.result = evaluation.wrongLengthCode;
        out.error = "Error expected " + std::to_string(n + kCrcBytes) +
                    " data bytes in response payload (respBits=" + std::to_string(respBits) +
                    ", payloadLeft=" + std::to_string(left) + ")";
        return out;
    }
    // Runs over data and CRC together from the cursor, which it does not move, so the data can
    // still be read afterwards.
    if (!crcAValid(plBuf->response.m_cursor, n + kCrcBytes)) {
        out.result = kErrParser;
        out.error = "CRC checksum mismatch";
        return out;
    }
    // The caller gets the n data bytes without the CRC; a null pointer means the answer is checked
    // but not handed out.
    if (data != nullptr) {
        data->reserve(n + kCrcBytes);
        answer.bytes(n, *data);
    }
    return out;
}

// Announces the address of a compatibility write and waits for the chip's acknowledge; the 16 data
// bytes follow in a second request. Result 0 is the permission to send them.
ThIso14443_3_Infineon_MydMove::Outcome ThIso14443_3_Infineon_MydMove::compatibilityFirstStep(size_t address) {
    ThRequest request = frameRequest(*plBuf, reader, 16);
    request.byte(kChipCompatibilityWrite);
    request.byte(static_cast<uint8_t>(address));
    Outcome out;
    const int sent = transceive();
    if (sent < 0) {
        out.result = sent;
        return out;
    }
    out.result = plBuf->responseState(nullptr);
    if (out.result != 0) {
        out.readerStatus = true;
        return out;
    }
    ThAnswer answer(plBuf->response);
    // Bit count and value byte are both required here, so a 4-bit answer lacking its byte is a
    // length error.
    if (answer.left() < 3) {
        out.result = kErrLength;
        out.error = "Expected at least 3 bytes in response payload, but found only " + std::to_string(answer.left()) +
                    " bytes";
        return out;
    }
    const uint32_t respBits = answer.value16();
    const uint8_t value = answer.byte();
    // The bit count is judged before the value: 0x0A counts as acknowledge only when exactly 4
    // bits were received.
    if (respBits != kAckBits) {
        out.result = kErrResponse;
        out.error = "Unknown error respBits=" + std::to_string(respBits) + ", status=" + std::to_string(value);
    } else if (value != kAck) {
        out.result = kErrTagFailed;
        out.error = "Expected status ACK0 (" + std::to_string(kAck) + ") but was " + std::to_string(value);
    }
    return out;
}

int ThIso14443_3_Infineon_MydMove::read4Blocks(size_t address, std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    if (address > kMaxReadAddress)
        KELM_TH_MYDMOVE_REFUSE("Address must be > 0 and <= 0x25 but is 0x" << hex(address));
    // Cleared after the address check: a refused address leaves the caller's data untouched, while
    // a later failure leaves it empty.
    data.clear();
    ThRequest request = frameRequest(*plBuf, reader, 16);
    request.byte(kChipRead4);
    request.byte(static_cast<uint8_t>(address));
    // Four blocks of 4 bytes: 16 data bytes, 144 bits with the CRC.
    KELM_TH_MYDMOVE_FINISH(exchangeFrame({16, kErrLength, kErrResponse, kErrLength}, &data));
}

int ThIso14443_3_Infineon_MydMove::read2Blocks(size_t address, std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    if (address > kMaxReadAddress)
        KELM_TH_MYDMOVE_REFUSE("Address must be > 0 and <= 0x25 but is 0x" << hex(address));
    data.clear();
    ThRequest request = frameRequest(*plBuf, reader, 16);
    request.byte(kChipRead2);
    request.byte(static_cast<uint8_t>(address));
    // Two blocks give 8 data bytes, so the answer must announce 8 * (8 + 2) = 80 bits.
    KELM_TH_MYDMOVE_FINISH(exchangeFrame({8, kErrLength, kErrLength, kErrLength}, &data));
}

int ThIso14443_3_Infineon_MydMove::write1Block(size_t address, const std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    if (data.size() < 4)
        KELM_TH_MYDMOVE_REFUSE("Data vector must contain at least 4 bytes (current size: " << data.size() << ")");
    if (address < 0x02 || address > 0x24)
        KELM_TH_MYDMOVE_REFUSE("Address must be > 0 and <= 0x24 but is 0x" << hex(address));
    // Command, address and 4 data bytes make 6 * 8 = 48 bits. Bytes of data beyond the fourth are
    // ignored.
    ThRequest request = frameRequest(*plBuf, reader, 48);
    request.byte(kChipWrite1);
    request.byte(static_cast<uint8_t>(address));
    request.bytes(data.data(), 4);
    KELM_TH_MYDMOVE_FINISH(exchangeFrame({0, kErrLength, kErrLength, kErrLength}, nullptr));
}

int ThIso14443_3_Infineon_MydMove::write2Blocks(size_t address, const std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    if (data.size() < 8)
        KELM_TH_MYDMOVE_REFUSE("Data vector must contain at least 8 bytes (current size: " << data.size() << ")");
    if (address < 0x04 || address > 0x22)
        KELM_TH_MYDMOVE_REFUSE("Address must be > 0x04 and <= 0x22 but is 0x" << hex(address));
    // Blocks are written in pairs that start at an even address, so 0x05 is refused although it
    // lies within the range.
    if ((address & 1) != 0) KELM_TH_MYDMOVE_REFUSE("Address must be even but is " << address);
    // Command, address and 8 data bytes: 10 * 8 = 80 bits.
    ThRequest request = frameRequest(*plBuf, reader, 80);
    request.byte(kChipWrite2);
    request.byte(static_cast<uint8_t>(address));
    request.bytes(data.data(), 8);
    KELM_TH_MYDMOVE_FINISH(exchangeFrame({0, kErrLength, kErrLength, kErrLength}, nullptr));
}

int ThIso14443_3_Infineon_MydMove::compatibilityWriteCmd(size_t address, const std::vector<uint8_t>& data) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    if (data.size() < 16)
        KELM_TH_MYDMOVE_REFUSE("Data vector must contain at least 16 bytes (current size: " << data.size() << ")");
    if (address < 0x02 || address > 0x24)
        KELM_TH_MYDMOVE_REFUSE("Address must be > 0x02 and <= 0x24 but is 0x" << hex(address));
    // A failure here ends the operation before any data byte is sent.
    const Outcome first = compatibilityFirstStep(address);
    if (first.result != 0) KELM_TH_MYDMOVE_FINISH(first);
    // The header is built anew for the second request. Its 128 bits are data alone, since command
    // and address went out in the first step.
    ThRequest request = frameRequest(*plBuf, reader, 128);
    request.bytes(data.data(), 16);
    KELM_TH_MYDMOVE_FINISH(exchangeFrame({0, kErrLength, kErrLength, kErrLength}, nullptr));
}

// counterValue is both input and output: it goes to the chip low byte first and is replaced by the
// counter from the answer only on success. On an error it keeps the caller's value.
int ThIso14443_3_Infineon_MydMove::decrement(size_t& counterValue) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    if (counterValue > kMaxCounter)
        KELM_TH_MYDMOVE_REFUSE("Value of counterValue is " << counterValue
                                                           << " but the maximum allowed value is 4095");
    ThRequest request = frameRequest(*plBuf, reader, 24);
    request.byte(kChipDecrement);
    // 300 is 0x012C and goes out as 0x2C, 0x01; the limit of 4095 keeps the second byte at 0x0F or
    // below.
    request.byte(static_cast<uint8_t>(counterValue));
    request.byte(static_cast<uint8_t>(counterValue >> 8));
    std::vector<uint8_t> counter;
    const Outcome out = exchangeFrame({2, kErrParser, kErrResponse, kErrParser}, &counter);
    // Result 0 guarantees the two counter bytes, low byte first: 0x2C and 0x01 give 44 + 256 =
    // 300.
    if (out.result == 0) counterValue = static_cast<size_t>(counter[0]) + 256u * counter[1];
    KELM_TH_MYDMOVE_FINISH(out);
}

int ThIso14443_3_Infineon_MydMove::access(const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    if (password.size() < kPasswordMinimum)
        KELM_TH_MYDMOVE_REFUSE("Expected at least 8 bytes in password vector, but found only " << password.size()
                                                                                              << " bytes");
    // The password goes straight into the request, which the payload layer
    // wipes once the exchange is over.
    ThRequest request = frameRequest(*plBuf, reader, 40);
    request.byte(kChipAccess);
    // Only the first 4 bytes are sent; the others count for the length check alone.
    request.bytes(password.data(), kPasswordSent);
    KELM_TH_MYDMOVE_FINISH(exchangeFrame({0, kErrLength, kErrResponse, kErrLength}, nullptr));
}

int ThIso14443_3_Infineon_MydMove::setPassword(const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    if (password.size() < kPasswordMinimum)
        KELM_TH_MYDMOVE_REFUSE("Expected at least 8 bytes in password vector, but found only " << password.size()
                                                                                              << " bytes");
    ThRequest request = frameRequest(*plBuf, reader, 40);
    request.byte(kChipSetPassword);
    request.bytes(password.data(), kPasswordSent);
    // The chip answers with 4 data bytes and their CRC, 48 bits, instead of an acknowledge. They
    // are checked for length and CRC but not compared with the password or returned.
    KELM_TH_MYDMOVE_FINISH(exchangeFrame({4, kErrLength, kErrResponse, kErrLength}, nullptr));
}

}  // namespace TagHandler
}  // namespace KELM
