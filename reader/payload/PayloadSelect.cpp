// Select of PlBase (command 0xB0 0x25): the reader selects the transponder
// with the selector's UID and, for ISO 14443 cards, answers its card
// information when asked to.
#include <cstddef>
#include <cstdint>

#include "Payload.h"
#include "PayloadCommand.h"
#include "records/KelmCardInfo14443.h"

namespace KELM {
namespace Payload {

namespace {

constexpr unsigned char kCommand = 0xB0;
constexpr unsigned char kSubCommand = 0x25;

constexpr unsigned char kModeAddressed = 0x01;
constexpr unsigned char kModeUidLength = 0x10;
constexpr unsigned char kModeCardInfo = 0x20;
constexpr unsigned char kModeTagDriver = 0x40;

// A UID of exactly this length is sent without a length byte; a shorter one
// is refused (PlSelector::setUid pads shorter UIDs to this length).
constexpr size_t kPlainUidLength = 8;
// The length byte carries 8 bits.
constexpr size_t kMaxUidLength = 255;

constexpr int kStatusOk = 0x00;
constexpr int kStatusIsoError = 0x95;

// The answer of a select exchange; result lines go out under signature and
// line, those of the operation that calls it.
int parseAnswer(const PlBase& pl, PlBuf& buf, PlSelector& selector, CardInfo14443* cardInfo, const char* signature,
                int line) {
    const int r = buf.responseState(nullptr);
    selector.isoError = 0;
    if (r == kStatusIsoError) {
        if (bytesLeft(buf.response) < 1) {
            if (cardInfo != nullptr) cardInfo->clear();
            pl.logResult(signature, line, kErrPayloadLength);
            return kErrPayloadLength;
        }
        selector.isoError = *buf.response.m_cursor++;
    }
    if (r != kStatusOk) {
        pl.logResult(signature, line, r);
        return r;
    }
    if (cardInfo == nullptr) return 0;  // bytes behind the status are not asked for

    cardInfo->clear();
    const uint32_t left = bytesLeft(buf.response);
    if (left < 1) {
        pl.logResult(signature, line, kErrPayloadLength);
        return kErrPayloadLength;
    }
    cardInfo->format = *buf.response.m_cursor++;
    cardInfo->data.assign(buf.response.m_cursor, buf.response.m_cursor + (left - 1));
    buf.response.m_cursor += left - 1;
    if (cardInfo->format != 0 && cardInfo->data.empty()) {
        pl.logResult(signature, line, kErrPayloadParser);
        return kErrPayloadParser;
    }
    return 0;
}

}  // namespace

int PlBase::select_B025(PlBuf& buf, PlSelector& selector, CardInfo14443* cardInfo) {
    const size_t n = selector.uid.size();
    if (n < kPlainUidLength || n > kMaxUidLength) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }

    unsigned char mode = kModeAddressed;
    if (n != kPlainUidLength) mode |= kModeUidLength;
    if (cardInfo != nullptr) mode |= kModeCardInfo;
    if (selector.tagDriver != 0) mode |= kModeTagDriver;

    // At most 5 + 255 bytes: always inside the request's room.
    unsigned char* c = buf.request.m_data;
    *c++ = kCommand;
    *c++ = kSubCommand;
    *c++ = mode;
    if (selector.tagDriver != 0) *c++ = static_cast<unsigned char>(selector.tagDriver & 0xFFu);
    if (n != kPlainUidLength) *c++ = static_cast<unsigned char>(n);
    for (unsigned char byte : selector.uid) *c++ = byte;
    finishRequest(buf.request, c);

    const int r = transceive(buf);
    if (r != 0) return r;  // already logged; the selector keeps its ISO error byte
    // Result lines name this operation, not the parse step.
    return parseAnswer(*this, buf, selector, cardInfo, __PRETTY_FUNCTION__, __LINE__);
}

int PlBase::parseSelectResponse_B025(PlBuf& buf, PlSelector& selector, CardInfo14443* cardInfo) {
    return parseAnswer(*this, buf, selector, cardInfo, __PRETTY_FUNCTION__, __LINE__);
}

}  // namespace Payload
}  // namespace KELM
