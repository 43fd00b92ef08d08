// Root of the ISO 14443 handlers. Besides the transponder record it keeps the
// card information that the reader returned when the card was selected, so
// every handler of the family can tell how the card answered.
#ifndef KELM_TH14443_H
#define KELM_TH14443_H

#include <cstdint>
#include <string>

#include "KelmCardInfo14443.h"
#include "ThBase.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443 : public ThBase {
public:
    static constexpr uint32_t kTypeId = 20;
    // Transponder types of the record.
    static constexpr int32_t kTrIso14443A = 0x04;
    static constexpr int32_t kTrIso14443B = 0x05;

    ThIso14443(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443() override;

    // Name of the card's IC manufacturer, from the ISO/IEC 7816-6 code in
    // the record's IDD ("Unknown Manufacturer Code (-1)" without one).
    virtual std::string manufacturerName() const;

    // The card information given at construction, unchanged.
    const CardInfo14443& cardInfo() const { return cardInfo14443; }

protected:
    // 0 when the addressing state can go into a request; -105 for an
    // addressed UID longer than its length byte can announce, -120 for a
    // state without a usable address. Either way nothing is to be sent.
    int addressingCheck() const;
    // The exchange of the request built in the reader's buffer: through
    // transceiveAndCheckIsoError (the ISO error byte behind status 0x95
    // stored) when readIsoError, else through transceive. The negative code
    // or the answer's status byte, stored as the reader's last result, with
    // the response cursor behind the status byte.
    int exchange(bool readIsoError);

    CardInfo14443 cardInfo14443;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
