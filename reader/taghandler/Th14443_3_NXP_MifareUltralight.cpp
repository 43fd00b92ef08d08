#include "Th14443_3_NXP_MifareUltralight.h"

namespace KELM {
namespace TagHandler {

ThIso14443_3_NXP_MifareUltralight::ThIso14443_3_NXP_MifareUltralight(Internal::ReaderBase* reader, const TagItem& item,
                                                                     const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_NXP_MifareUltralight::~ThIso14443_3_NXP_MifareUltralight() = default;

}  // namespace TagHandler
}  // namespace KELM
