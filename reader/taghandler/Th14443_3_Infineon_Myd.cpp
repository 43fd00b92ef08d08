#include "Th14443_3_Infineon_Myd.h"

namespace KELM {
namespace TagHandler {

ThIso14443_3_Infineon_Myd::ThIso14443_3_Infineon_Myd(Internal::ReaderBase* reader, const TagItem& item,
                                                     const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_Infineon_Myd::~ThIso14443_3_Infineon_Myd() = default;

}  // namespace TagHandler
}  // namespace KELM
