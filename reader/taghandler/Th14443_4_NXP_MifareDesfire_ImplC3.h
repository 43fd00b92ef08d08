// Internal to the DESFire handler: the command implementation behind the
// flexible soft-crypto and the SAM fronts. Each operation is one reader
// command 0xC3, [C3][code][00] for the reader's flexible soft crypto or
// [C3][code][01][slot][timeout] for a SAM, the DESFire command's parameters
// behind; the mode travels with each call.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_IMPLC3_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_IMPLC3_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th14443_4_NXP_MifareDesfire_ImplBase.h"

namespace KELM {
namespace TagHandler {

class ThIso14443_4_NXP_MifareDesfire_ImplC3 : public ThIso14443_4_NXP_MifareDesfire_ImplBase {
public:
    explicit ThIso14443_4_NXP_MifareDesfire_ImplC3(ThIso14443_4_NXP_MifareDesfire& handler)
        : ThIso14443_4_NXP_MifareDesfire_ImplBase(handler) {}

    // Start the request anew: [C3][code][00] (length 3), [C3][code][01][slot]
    // [timeout] (length 5), or the form the mode names; the cursor behind.
    static void newC3FlexSoftCryptoRequest(ZkPayl& request, uint8_t code);
    static void newC3SamCryptoRequest(ZkPayl& request, uint8_t code, uint8_t slot, uint8_t timeout);
    static void newC3Request(ZkPayl& request, uint8_t code, const C3CmdMode& mode);
    // Empties out when clear is set, then appends every byte from the cursor
    // to the end of the data; the cursor ends there.
    static void copyRemainingResponsePayloadToVector(ZkPayl& response, std::vector<uint8_t>& out, bool clear);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
