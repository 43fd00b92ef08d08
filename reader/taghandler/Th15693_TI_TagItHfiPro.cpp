/*
 * Sends the chip's two password commands and returns the result of exchangeCustomCommand as it is.
 * Both methods first call beginAddressedCommand and leave on a nonzero value, before a request is
 * started. The password comes first in each payload, and the entry lines receive only its length.
 */
#include "Th15693_TI_TagItHfiPro.h"

#include <string>

#include "ThBaseOperation.h"
#include "ThPayload.h"
#include "Th15693Site.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCodeKill = 0xA4;
constexpr uint8_t kCodeWriteSingleBlockPwd = 0xA5;

constexpr size_t kPasswordLength = 4;
constexpr size_t kBlockLength = 4;
constexpr size_t kMaxBlock = 11;

const char kSuffix[] = " Tag-it HF-I Pro / Standard";

}  // namespace

ThIso15693_TI_TagItHfiPro::ThIso15693_TI_TagItHfiPro(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_TI(reader, item) {
    thType = kTypeId;
}

ThIso15693_TI_TagItHfiPro::~ThIso15693_TI_TagItHfiPro() = default;

std::string ThIso15693_TI_TagItHfiPro::transponderName() const { return makerPrefix() + kSuffix; }

std::string ThIso15693_TI_TagItHfiPro::manufacturerName() const { return tagItem.manufacturerName() + kSuffix; }

// Passes kAddressed as the permitted mode, so both commands share one mode rule and differ only in
// the parameter check they hand in.
int ThIso15693_TI_TagItHfiPro::beginAddressedCommand(bool parametersValid) {
    return beginCustomCommandIn(parametersValid, kAddressed);
}

int ThIso15693_TI_TagItHfiPro::kill(const std::vector<unsigned char>& password) {
    const Operation op(*reader);
    // The mask is built from the size alone, so the password bytes never enter the log text.
    if (entryLogOn()) logEntry(KELM_15693_SITE, "password=" + maskedBytesLogString(password.size()));
    const int refused = beginAddressedCommand(password.size() == kPasswordLength);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeKill);
    request.bytes(password);
    return exchangeCustomCommand(KELM_15693_SITE);
}

int ThIso15693_TI_TagItHfiPro::writeSingleBlockPwd(const std::vector<unsigned char>& password, size_t dbAddr,
                                                   const std::vector<unsigned char>& db) {
    const Operation op(*reader);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "password=" + maskedBytesLogString(password.size()) +
                                    " dbAddr=" + std::to_string(dbAddr) +
                                    " db=" + ZkLoggerBase::byteArrayLogString(db));
    const int refused = beginAddressedCommand(db.size() == kBlockLength && dbAddr <= kMaxBlock &&
                                              password.size() == kPasswordLength);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeWriteSingleBlockPwd);
    request.bytes(password);
    // The payload is 9 bytes: 4 of password, 1 of address, 4 of data. The address is at most 11
    // here, so the cast keeps its value.
    request.byte(static_cast<uint8_t>(dbAddr));
    request.bytes(db);
    return exchangeCustomCommand(KELM_15693_SITE);
}

}  // namespace TagHandler
}  // namespace KELM
