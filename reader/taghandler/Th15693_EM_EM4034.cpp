/*
 * Login and the EAS toggle each write an entry line with the password masked, then share one
 * helper that checks, frames and exchanges the request, differing in command code and accepted
 * address modes.
 */
#include "Th15693_EM_EM4034.h"

#include <string>

#include "ThBaseOperation.h"
#include "ThPayload.h"
#include "Th15693Site.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCodeLogin = 0xE4;
constexpr uint8_t kCodeToggleEas = 0xA0;

constexpr size_t kPasswordLength = 4;

const char kSuffix[] = " 4034";

}  // namespace

ThIso15693_EM_EM4034::ThIso15693_EM_EM4034(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_EM(reader, item) {
    thType = kTypeId;
}

ThIso15693_EM_EM4034::~ThIso15693_EM_EM4034() = default;

std::string ThIso15693_EM_EM4034::transponderName() const { return makerPrefix() + kSuffix; }

std::string ThIso15693_EM_EM4034::manufacturerName() const { return tagItem.manufacturerName() + kSuffix; }

// The site comes from the caller because its macro captures the enclosing function's signature, so
// result lines name the public operation.
int ThIso15693_EM_EM4034::passwordCommand(const LogSite& site, uint8_t code, bool nonAddressedOnly,
                                          const std::vector<unsigned char>& password) {
    // The password length is checked first, so that it gives -120 in every
    // address mode.
    const int refused =
        beginCustomCommandIn(password.size() == kPasswordLength, nonAddressedOnly ? kNonAddressed : kAnyMode);
    // A 3-byte password ends here with -120, before any request is started.
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, code);
    request.bytes(password);
    return exchangeCustomCommand(site);
}

int ThIso15693_EM_EM4034::login(const std::vector<unsigned char>& password) {
    const Operation op(*reader);
    // Written before the length check, so a refused password still shows its length: 3 bytes give
    // "## ## ##".
    if (entryLogOn()) logEntry(KELM_15693_SITE, "password=" + maskedBytesLogString(password.size()));
    return passwordCommand(KELM_15693_SITE, kCodeLogin, false, password);
}

int ThIso15693_EM_EM4034::toggleEas(const std::vector<unsigned char>& password) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, "password=" + maskedBytesLogString(password.size()));
    // Passing true accepts non-addressed mode only; a 4-byte password in addressed or selected
    // mode gives -105.
    return passwordCommand(KELM_15693_SITE, kCodeToggleEas, true, password);
}

}  // namespace TagHandler
}  // namespace KELM
