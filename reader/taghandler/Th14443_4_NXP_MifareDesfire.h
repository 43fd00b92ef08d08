// Handler of NXP MIFARE DESFire cards: the ISO 14443-4 handler with three
// fronts, one for each way the reader secures DESFire traffic:
//   softCrypto()      the reader's cryptography with keys the reader holds
//                     (reader command 0xC1, native frames in APDUs);
//   flexSoftCrypto()  the reader's flexible soft crypto (0xC3, mode 0);
//   samCrypto()       a SAM in a reader slot (0xC3, mode 1).
// The handler creates the command implementation behind a front on its first
// use and owns it; the fronts are members, valid while the handler lives.
// No cipher runs on the host.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Th14443_4.h"
#include "Th14443_4_NXP_MifareDesfire_FlexSoftCrypto.h"
#include "Th14443_4_NXP_MifareDesfire_SamCrypto.h"
#include "Th14443_4_NXP_MifareDesfire_SoftCrypto.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class ThIso14443_4_NXP_MifareDesfire_ImplBase;
class ThIso14443_4_NXP_MifareDesfire_ImplC1;
class ThIso14443_4_NXP_MifareDesfire_ImplC3;

class KELM_API ThIso14443_4_NXP_MifareDesfire : public ThIso14443_4 {
public:
    static constexpr uint32_t kTypeId = 51;

    ThIso14443_4_NXP_MifareDesfire(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_4_NXP_MifareDesfire() override;

    std::string transponderName() const override;

    // The fronts. The first call of an accessor (from any thread; two first
    // calls make one implementation) creates the implementation behind it;
    // the flexible and the SAM front share one. The SAM front's timeout is
    // set to nine tenths of the reader's receive timeout when samCrypto()
    // creates that implementation.
    ThIso14443_4_NXP_MifareDesfire_SoftCrypto& softCrypto();
    ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto& flexSoftCrypto();
    ThIso14443_4_NXP_MifareDesfire_SamCrypto& samCrypto();

    // Error source and error code of the last crypto status (0x97) of a
    // DESFire operation; 0 after an operation that ended without one.
    int lastErrorSource() const { return errorSource.load(); }
    int lastErrorCode() const { return lastIsoError(); }

private:
    friend class ThIso14443_4_NXP_MifareDesfire_ImplBase;

    ThIso14443_4_NXP_MifareDesfire_ImplC1* implC1;
    ThIso14443_4_NXP_MifareDesfire_ImplC3* implC3;
    ThIso14443_4_NXP_MifareDesfire_SoftCrypto softCryptoFront;
    ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto flexSoftCryptoFront;
    ThIso14443_4_NXP_MifareDesfire_SamCrypto samCryptoFront;
    std::atomic<int32_t> errorSource;
    // Guards the creation of the implementations.
    std::mutex creation;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
