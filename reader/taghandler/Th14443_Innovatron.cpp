/*
 * Serves stored inventory and select data of an Innovatron transponder and sends two reader
 * commands, a bare 0xB2 0xBB and the same with an APDU behind it. Both commands check the
 * addressing, build their request in the shared plBuf and exchange it. They end in finish, which
 * takes the outcome from the response buffer, stores it and logs it. The getters send nothing.
 */
#include "Th14443_Innovatron.h"

#include <cstdio>
#include <string>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Th14443Log.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdIso14443 = 0xB2;
constexpr uint8_t kCodeInnovatron = 0xBB;
constexpr uint8_t kFormatInnovatron = 0x04;
constexpr int kErrCardInfoFormat = -122;
constexpr int kErrCardInfoEmpty = -124;

// Masking to one byte keeps the text at four characters, so it fits the buffer: 4 gives 0x04.
std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02X", value & 0xFFu);
    return text;
}
}  // namespace

// With the start value of 2048, apdu accepts up to 2046 bytes.
ThIso14443_Innovatron::ThIso14443_Innovatron(Internal::ReaderBase* reader, const TagItem& item,
                                             const CardInfo14443& cardInfo)
    : ThIso14443(reader, item, cardInfo), maxApduSize(2048) {
    thType = kTypeId;
}

ThIso14443_Innovatron::~ThIso14443_Innovatron() = default;

std::string ThIso14443_Innovatron::transponderName() const { return "Innovatron (ISO 14443B)"; }

int ThIso14443_Innovatron::getAtr(std::vector<uint8_t>& atr) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    atr = tagItem.innovatron_Atr;
    return setLastError(0);
}

int ThIso14443_Innovatron::getConfig() {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return tagItem.innovatron_Config;
}

int ThIso14443_Innovatron::getVerlog() {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return tagItem.innovatron_Verlog;
}

int ThIso14443_Innovatron::getCardInfo() {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    // The format is tested before the data, as the first byte has its meaning in format 0x04
    // alone.
    if (cardInfo14443.format != kFormatInnovatron) {
        KELM_TH14443_LOG_ERROR("CardInfoFormat is '" << hex2(cardInfo14443.format)
                                                     << "' (expected 0x04). Aborting with error code "
                                                     << kErrCardInfoFormat);
        return setLastError(kErrCardInfoFormat);
    }
    if (cardInfo14443.data.empty()) {
        KELM_TH14443_LOG_ERROR("cardInfo vector is empty. Aborting with error code " << kErrCardInfoEmpty);
        return setLastError(kErrCardInfoEmpty);
    }
    return cardInfo14443.data[0];
}

int ThIso14443_Innovatron::discard() {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    const int addressing = addressingCheck();
    // A negative code passes through finish without the response buffer being read.
    if (addressing != 0) return finish(addressing);
    ThRequest request(plBuf->request, {kCmdIso14443, kCodeInnovatron});
    thTag->addrModeToPayload(request.payload(), 0x00);
    return finish(transceive());
}

int ThIso14443_Innovatron::apdu(const std::vector<uint8_t>& requestData, std::vector<uint8_t>& responseData) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    // An empty APDU would build the same request as discard.
    if (requestData.empty()) {
        KELM_TH14443_LOG_ERROR("Vector 'requestData' is empty");
        return setLastError(Payload::kErrCommandParameter);
    }
    // Two bytes are held back from the limit: at 2048, 2046 bytes pass and 2047 are refused.
    if (requestData.size() > maxApduSize - 2) {
        KELM_TH14443_LOG_ERROR("Length of requestData vector exceeded maximum size of "
                               << maxApduSize - 2 << " bytes (current size: " << requestData.size() << " bytes)");
        return setLastError(Payload::kErrPayloadLength);
    }
    const int addressing = addressingCheck();
    if (addressing != 0) {
        responseData.clear();
        return finish(addressing);
    }
    ThRequest request(plBuf->request, {kCmdIso14443, kCodeInnovatron});
    thTag->addrModeToPayload(request.payload(), 0x00);
    // A PIN or key in the APDU, as an application's APDU shows it: marked
    // for the logs and wiped once the exchange is over.
    const uint32_t apduAt = request.payload().m_length;
    request.bytes(requestData);
    // The offset counts from the start of the APDU, and 0 means nothing to hide. Adding apduAt
    // turns it into a request position: with apduAt 4 and offset 5, marking starts at byte 9.
    const unsigned int secretAt =
        ZkProt::apduSecretOffset(requestData.data(), static_cast<unsigned int>(requestData.size()));
    if (secretAt != 0) plBuf->secrets.request.markFrom(apduAt + secretAt);
    // The request is in the payload now: the caller may pass one vector for
    // both, which is emptied only here.
    responseData.clear();
    const int result = finish(transceiveAndCheckIsoError());
    // Bytes are copied on status 0 alone; after any other result responseData stays empty.
    if (result == 0) ThAnswer(plBuf->response).bytes(ThAnswer(plBuf->response).left(), responseData);
    return result;
}

int ThIso14443_Innovatron::finish(int result) {
    // A negative result means that there is no status to read. Otherwise the status comes from the
    // response, whatever value the exchange returned.
    const int status = result < 0 ? result : plBuf->responseState(nullptr);
    if (status > 0) KELM_TH14443_LOG_STATUS(status);
    setLastError(status);
    if (status != 0) {
        KELM_TH14443_LOG_LAST_ERROR();
    } else {
        KELM_TH14443_LOG_OK("OK");
    }
    return status;
}

}  // namespace TagHandler
}  // namespace KELM
