#include "Th14443_3_NXP_MifareClassic.h"

namespace KELM {
namespace TagHandler {

ThIso14443_3_NXP_MifareClassic::ThIso14443_3_NXP_MifareClassic(Internal::ReaderBase* reader, const TagItem& item,
                                                               const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_NXP_MifareClassic::~ThIso14443_3_NXP_MifareClassic() = default;

}  // namespace TagHandler
}  // namespace KELM
