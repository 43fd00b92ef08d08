// Common base of the MIFARE Plus handlers at the ISO 14443-4 level. It is
// never created on its own, so it reports the plain base handler's id; each
// security-level handler sets its own.
//
// The MIFARE Plus operations are reader commands 0xC2 as at the ISO 14443-3
// level (Th14443_3_NXP_MifarePlus.h): the reader runs the AES
// authentications with keys it holds, named by the reader's key index, and
// the secure messaging of every later command. Block numbers travel as 16
// bits, least significant byte first. The crypto status 0x97 is read as
// there: its error source in lastErrorSource(), its code as the reader's
// last ISO error (the handler's lastIsoError()).
#ifndef KELM_TH14443_4_NXP_MIFAREPLUS_H
#define KELM_TH14443_4_NXP_MIFAREPLUS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th14443_3_NXP_MifarePlus.h"
#include "Th14443_4.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_4_NXP_MifarePlus : public ThIso14443_4 {
public:
    static constexpr uint32_t kTypeId = 1;

    ThIso14443_4_NXP_MifarePlus(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_4_NXP_MifarePlus() override;

    std::string transponderName() const override;

    // Each: 0, the reader status (0x97 with its error source and code kept),
    // or an error code (-120 for a value out of range, nothing sent).

    // First authentication (C2 70 00 ...) with the reader's key at
    // readerKeyIndex against the card's AES key block aesKeyBlockNumber (0
    // to 0xFFFF), sending the PCD capabilities pcdCap2 (at most 255 bytes)
    // behind their count. Starts a new authentication of reader and card.
    int firstAuthent(size_t aesKeyBlockNumber, const std::vector<uint8_t>& pcdCap2, uint8_t readerKeyIndex);
    // Following authentication (C2 76 00 ...), after a first one.
    int followingAuthent(size_t aesKeyBlockNumber, uint8_t readerKeyIndex);

    // The error source of the last operation's 0x97 answer; 0 when its
    // answer was another one. Every operation clears it first.
    int lastErrorSource() const { return cryptoStatus.source(); }
    // Stores the error source that lastErrorSource reports.
    void setLastErrorSource(int source) { cryptoStatus.setSource(source); }

protected:
    // Clears the error source, then the reader's last result and ISO error.
    void resetErrors() override;
    // The exchange with the crypto status evaluated (MifarePlusCryptoStatus).
    int transceiveAndCheckIsoError() override;

private:
    MifarePlusCryptoStatus cryptoStatus;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
