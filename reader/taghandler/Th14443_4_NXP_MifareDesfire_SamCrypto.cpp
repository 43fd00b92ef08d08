#include "Th14443_4_NXP_MifareDesfire_SamCrypto.h"

#include <limits>

#include "Th14443_4_NXP_MifareDesfire_ImplC3.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr int32_t kTimeoutUnitMs = 100;
constexpr int32_t kMaxTimeoutByte = 0xFF;
constexpr int32_t kHostMarginMs = 500;
}  // namespace

ThIso14443_4_NXP_MifareDesfire_SamCrypto::~ThIso14443_4_NXP_MifareDesfire_SamCrypto() = default;

uint8_t ThIso14443_4_NXP_MifareDesfire_SamCrypto::getSamTimeout() const {
    const int32_t units = samTimeoutMs.load() / kTimeoutUnitMs;
    return static_cast<uint8_t>(units > kMaxTimeoutByte ? kMaxTimeoutByte : units);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::calculateHostReceiveTimeout() const {
    const int32_t ms = samTimeoutMs.load();
    return ms > std::numeric_limits<int32_t>::max() - kHostMarginMs ? std::numeric_limits<int32_t>::max()
                                                                   : ms + kHostMarginMs;
}

}  // namespace TagHandler
}  // namespace KELM
