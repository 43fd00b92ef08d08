// ISO 14443-3 level handler: a selected transponder addressed below T=CL.
#ifndef KELM_TH14443_3_H
#define KELM_TH14443_3_H

#include <cstdint>
#include <string>

#include "Th14443_2.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3 : public ThIso14443_2 {
public:
    static constexpr uint32_t kTypeId = 40;

    ThIso14443_3(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3() override;

    std::string transponderName() const override;

    // The Type B protocol byte of the record: its upper four bits into
    // first, its lower four into second (15 and 15 for a record without
    // one). Sends nothing; the last result becomes 0 and 0 is returned.
    int getProtocolInfo(uint8_t& first, uint8_t& second);
    // Halts the card (0xB0 0xC0): 0, the reader status (0x95 with its ISO
    // error byte stored), or an error code.
    int halt();
};

}  // namespace TagHandler
}  // namespace KELM

#endif
