#include "Th14443_4_NXP_MifareDesfire_ImplC3.h"

#include "IntRdrBase.h"
#include "Payload.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdDesfireC3 = 0xC3;
constexpr uint8_t kModeFlexSoftCrypto = 0x00;
constexpr uint8_t kModeSam = 0x01;
}  // namespace

void ThIso14443_4_NXP_MifareDesfire_ImplC3::newC3FlexSoftCryptoRequest(ZkPayl& request, uint8_t code) {
    ThRequest(request, {kCmdDesfireC3, code, kModeFlexSoftCrypto});
}

void ThIso14443_4_NXP_MifareDesfire_ImplC3::newC3SamCryptoRequest(ZkPayl& request, uint8_t code, uint8_t slot,
                                                                 uint8_t timeout) {
    ThRequest(request, {kCmdDesfireC3, code, kModeSam, slot, timeout});
}

void ThIso14443_4_NXP_MifareDesfire_ImplC3::newC3Request(ZkPayl& request, uint8_t code, const C3CmdMode& mode) {
    if (mode.isSam)
        newC3SamCryptoRequest(request, code, mode.slot, mode.timeout);
    else
        newC3FlexSoftCryptoRequest(request, code);
}

void ThIso14443_4_NXP_MifareDesfire_ImplC3::copyRemainingResponsePayloadToVector(ZkPayl& response,
                                                                                std::vector<uint8_t>& out,
                                                                                bool clear) {
    if (clear) out.clear();
    ThAnswer answer(response);
    answer.bytes(answer.left(), out);
}

}  // namespace TagHandler
}  // namespace KELM
