// Common base of the MIFARE Plus handlers at the ISO 14443-3 level (security
// levels 1 and 2). It is never created on its own, so it reports the plain
// base handler's id; each security-level handler sets its own.
//
// Every MIFARE Plus operation is one reader command 0xC2: the MIFARE Plus
// command code in the second byte, 0x00 in the third and no address mode.
// The reader holds the keys and does all cryptography; keys are named by
// the reader's key index only. A refused command comes back with the
// reader's crypto status 0x97, an error source and a 16-bit error code: the
// source is kept in lastErrorSource(), the code as the reader's last ISO
// error (lastIsoError() of the handler; the reader module reports 0 for it,
// as it does for every status but 0x95 and 0x96).
#ifndef KELM_TH14443_3_NXP_MIFAREPLUS_H
#define KELM_TH14443_3_NXP_MIFAREPLUS_H

#include <atomic>
#include <cstdint>
#include <string>

#include "Th14443_3_NXP_MifareClassic.h"
#include "kelmExport.h"

class ZkPayl;

namespace KELM {
namespace TagHandler {

// The crypto status of the reader as the MIFARE Plus handlers of both ISO
// 14443 levels read it, and the error source it carries. Each MIFARE Plus
// base handler holds one and routes its lastErrorSource, resetErrors and
// transceiveAndCheckIsoError through it.
class KELM_API MifarePlusCryptoStatus {
public:
    static constexpr int kStatusCrypto = 0x97;

    // Read from any thread while an operation writes it.
    int source() const { return errorSource.load(); }
    void setSource(int source) { errorSource.store(source); }
    // Evaluates the status that ThBase::transceive gave for the answer in
    // response (its cursor behind the status byte). Every status but 0x97
    // is returned as it is: no ISO error byte is taken after 0x95. On 0x97
    // the three bytes behind it are the error source (kept here) and the
    // error code, most significant byte first (stored as the reader's last
    // ISO error); 0x97 is returned and further bytes are ignored. Fewer
    // than three bytes give -104 and store nothing.
    int evaluate(int status, ZkPayl& response, Internal::ReaderBase& reader);

private:
    std::atomic<int> errorSource{0};
};

class KELM_API ThIso14443_3_NXP_MifarePlus : public ThIso14443_3_NXP_MifareClassic {
public:
    static constexpr uint32_t kTypeId = 1;

    ThIso14443_3_NXP_MifarePlus(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_NXP_MifarePlus() override;

    std::string transponderName() const override;

    // The error source of the last operation's 0x97 answer; 0 when its
    // answer was another one. Every operation clears it first, the inherited
    // MIFARE Classic and ISO 14443-3 ones included.
    int lastErrorSource() const { return cryptoStatus.source(); }
    // Stores the error source that lastErrorSource reports.
    void setLastErrorSource(int source) { cryptoStatus.setSource(source); }

protected:
    // Clears the error source, then the reader's last result and ISO error.
    void resetErrors() override;
    // The exchange with the crypto status evaluated (MifarePlusCryptoStatus).
    // The inherited halt goes through it; the inherited authenticate and
    // valueCommand do not, and return 0x97 without its source and code.
    int transceiveAndCheckIsoError() override;

private:
    MifarePlusCryptoStatus cryptoStatus;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
