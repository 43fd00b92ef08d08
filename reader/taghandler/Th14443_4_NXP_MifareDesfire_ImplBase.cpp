/*
 * Holds the helpers that the command implementations share: one exchange routine, byte writers for
 * the request buffer, and checks for access rights and read lengths. An operation resets the error
 * state, builds its request through these writers, sends it with transceive() and stores the
 * outcome with setLastError(). That outcome lives in the handler and not here. The static helpers
 * touch no object state.
 */
#include "Th14443_4_NXP_MifareDesfire_ImplBase.h"

#include "IntRdrBase.h"
#include "Payload.h"
#include "PayloadAmount.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr int kStatusCrypto = 0x97;
// Error source and 16-bit error code behind a crypto status.
constexpr uint32_t kCryptoErrorBytes = 3;
}  // namespace

// The handler's pointers are taken once, so they must be set before this object is built.
ThIso14443_4_NXP_MifareDesfire_ImplBase::ThIso14443_4_NXP_MifareDesfire_ImplBase(
    ThIso14443_4_NXP_MifareDesfire& handler)
    : facade(&handler),
      reader(handler.reader),
      logger(handler.logger),
      plBuf(handler.plBuf),
      thTag(handler.thTag) {}

void ThIso14443_4_NXP_MifareDesfire_ImplBase::resetErrors() {
    facade->resetErrors();
    facade->errorSource.store(0);
}

int ThIso14443_4_NXP_MifareDesfire_ImplBase::setLastError(int result) { return facade->setLastError(result); }

int ThIso14443_4_NXP_MifareDesfire_ImplBase::transceive() {
    const int status = facade->transceive();
    // Other statuses carry no error details. With a short crypto answer the zeros from
    // resetErrors() remain.
    if (status != kStatusCrypto) return status;
    ThAnswer answer(plBuf->response);
    if (answer.left() < kCryptoErrorBytes) return status;
    // The read order matters, since each read moves the cursor: 01 12 34 gives source 1 and code
    // 0x1234.
    facade->errorSource.store(answer.byte());
    facade->setLastIsoError(static_cast<int>(answer.value16()));
    return status;
}

bool ThIso14443_4_NXP_MifareDesfire_ImplBase::addVectorToRequestPadRight(ZkPayl& request,
                                                                        const std::vector<uint8_t>& data,
                                                                        int minLength) {
    // The test for a positive minLength comes first, since a negative one cast to size_t would ask
    // for a huge padding.
    const size_t padding =
        minLength > 0 && data.size() < static_cast<size_t>(minLength) ? static_cast<size_t>(minLength) - data.size() : 0;
    ThRequest out(request);
    if (out.room() < data.size() + padding) return false;
    out.bytes(data);
    for (size_t i = 0; i < padding; ++i) out.byte(0x00);
    return true;
}

bool ThIso14443_4_NXP_MifareDesfire_ImplBase::add24(ThRequest& request, size_t value) {
    // 0x012345 goes out as 45 23 01. Higher bits are dropped, so callers check the range first.
    return request.byte(static_cast<uint8_t>(value)) && request.byte(static_cast<uint8_t>(value >> 8)) &&
           request.byte(static_cast<uint8_t>(value >> 16));
}

bool ThIso14443_4_NXP_MifareDesfire_ImplBase::add32(ThRequest& request, uint32_t value) {
    return add24(request, value) && request.byte(static_cast<uint8_t>(value >> 24));
}

bool ThIso14443_4_NXP_MifareDesfire_ImplBase::isFileLength(size_t answered, size_t fileLen) {
    return fileLen == 0 || Payload::Amount::exactly(answered, fileLen) == 0;
}

bool ThIso14443_4_NXP_MifareDesfire_ImplBase::isRecordsLength(size_t answered, size_t noOfRecords,
                                                               size_t recordSize) {
    // Keeps the remainder and the division below from dividing by zero.
    if (recordSize == 0) return true;
    // Whole records only, then their number (compared by division: no
    // product that could overflow).
    if (Payload::Amount::exactly(answered % recordSize, 0) != 0) return false;
    // With 10-byte records and a count of 3, 30 bytes pass, while 35 already failed on the
    // remainder.
    return noOfRecords == 0 || Payload::Amount::exactly(answered / recordSize, noOfRecords) == 0;
}

bool ThIso14443_4_NXP_MifareDesfire_ImplBase::checkFileAccessRightParameters(uint8_t readWrite, uint8_t change,
                                                                            uint8_t read, uint8_t write) {
    // A larger value would spill into the neighbouring right in the packed word.
    return readWrite <= 0x0F && change <= 0x0F && read <= 0x0F && write <= 0x0F;
}

uint16_t ThIso14443_4_NXP_MifareDesfire_ImplBase::buildAccessRightsCommandParameters(uint8_t readWrite,
                                                                                    uint8_t change, uint8_t read,
                                                                                    uint8_t write) {
    // Rights 2, 3, 4 and 5 give 0x2345.
    return static_cast<uint16_t>((readWrite << 12) | (change << 8) | ((read << 4) & 0xFF) | write);
}

}  // namespace TagHandler
}  // namespace KELM
