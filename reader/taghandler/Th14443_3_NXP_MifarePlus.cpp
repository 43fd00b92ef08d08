/*
 * Turns a refused reader command into an error source and a 16-bit code that outlast the exchange.
 * The status of transceive and the response go through evaluate, which keeps the source in this
 * handler and the code in the reader; resetErrors has to run before each exchange, or an old
 * source would survive a later success.
 */
#include "Th14443_3_NXP_MifarePlus.h"

#include "IntRdrBase.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
// Error source and the two bytes of the error code.
constexpr uint32_t kCryptoErrorBytes = 3;
}  // namespace

int MifarePlusCryptoStatus::evaluate(int status, ZkPayl& response, Internal::ReaderBase& reader) {
    if (status != kStatusCrypto) return status;
    ThAnswer answer(response);
    if (answer.left() < kCryptoErrorBytes) return Payload::kErrPayloadParser;
    const uint8_t source = answer.byte();
    // Bytes 02 01 05 behind the status give source 0x02 and code 0x0105.
    const uint32_t code = answer.value16();
    errorSource.store(source);
    reader.setLastIsoError(code);
    return status;
}

ThIso14443_3_NXP_MifarePlus::ThIso14443_3_NXP_MifarePlus(Internal::ReaderBase* reader, const TagItem& item,
                                                         const CardInfo14443& cardInfo)
    : ThIso14443_3_NXP_MifareClassic(reader, item, cardInfo) {
    // Replaces the id set by the base constructor; a derived constructor replaces it again.
    thType = kTypeId;
}

ThIso14443_3_NXP_MifarePlus::~ThIso14443_3_NXP_MifarePlus() = default;

std::string ThIso14443_3_NXP_MifarePlus::transponderName() const { return "ISO 14443-3 Type A : MIFARE Plus"; }

void ThIso14443_3_NXP_MifarePlus::resetErrors() {
    cryptoStatus.setSource(0);
    ThBase::resetErrors();
}

int ThIso14443_3_NXP_MifarePlus::transceiveAndCheckIsoError() {
    return cryptoStatus.evaluate(transceive(), plBuf->response, *reader);
}

}  // namespace TagHandler
}  // namespace KELM
