// Handler of Innovatron (ISO 14443B') transponders: the values the reader
// reported in the inventory and the select, the DISCARD of the card and the
// exchange of one APDU (0xB2 0xBB). The reader frames the APDU for the card;
// the handler passes the bytes both ways unchanged.
#ifndef KELM_TH14443_INNOVATRON_H
#define KELM_TH14443_INNOVATRON_H

#include <cstdint>
#include <string>
#include <vector>

#include "Th14443.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_Innovatron : public ThIso14443 {
public:
    static constexpr uint32_t kTypeId = 21;

    ThIso14443_Innovatron(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_Innovatron() override;

    std::string transponderName() const override;

    // The ATR bytes of the inventory record (none: empty); the last result
    // becomes 0, the last ISO error stays.
    int getAtr(std::vector<uint8_t>& atr);
    // CONFIG and VERLOG of the inventory record, -1 when it carried none.
    // Touch no result.
    int getConfig();
    int getVerlog();
    // The first byte of the select's card information (format 0x04):
    // 0..255, or -122 for another format, -124 for no data bytes.
    int getCardInfo();
    // DISCARD of the card: 0, the reader status (no ISO error read), or an
    // error code.
    int discard();
    // Exchanges one APDU of 1 to maxApduSize - 2 bytes; responseData gets
    // the card's answer bytes. 0, the reader status (0x95 with its ISO error
    // byte stored), or an error code. An empty request (-120) or a longer
    // one (-102) is refused with nothing sent or stored and responseData
    // left alone.
    int apdu(const std::vector<uint8_t>& requestData, std::vector<uint8_t>& responseData);

    uint32_t maxApduSize;

private:
    // The exchange of the prepared request; the status or the error code,
    // stored as the last result and logged.
    int finish(int result);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
