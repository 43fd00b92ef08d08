#include "Th14443_3_NXP_MifarePlusSL1.h"

namespace KELM {
namespace TagHandler {

ThIso14443_3_NXP_MifarePlusSL1::ThIso14443_3_NXP_MifarePlusSL1(Internal::ReaderBase* reader, const TagItem& item,
                                                               const CardInfo14443& cardInfo)
    : ThIso14443_3_NXP_MifarePlus(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_NXP_MifarePlusSL1::~ThIso14443_3_NXP_MifarePlusSL1() = default;

}  // namespace TagHandler
}  // namespace KELM
