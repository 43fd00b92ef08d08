// The flexible soft-crypto front of the DESFire handler: every operation is
// one reader command 0xC3 in mode 0, the reader securing the exchange with
// its flexible soft crypto and the keys it holds.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_FLEXSOFTCRYPTO_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_FLEXSOFTCRYPTO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class ThIso14443_4_NXP_MifareDesfire_ImplC3;

class KELM_API ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto {
public:
    // implC3Ptr: the address of the handler's implementation pointer, which
    // the handler fills before it hands the front out.
    explicit ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto(ThIso14443_4_NXP_MifareDesfire_ImplC3** implC3Ptr)
        : implC3Ptr(implC3Ptr) {}
    ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto(const ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto&) = delete;
    ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto& operator=(const ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto&) =
        delete;
    virtual ~ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto();

private:
    ThIso14443_4_NXP_MifareDesfire_ImplC3** implC3Ptr;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
