#include "Th14443_3_Infineon_MydMove.h"

namespace KELM {
namespace TagHandler {

ThIso14443_3_Infineon_MydMove::ThIso14443_3_Infineon_MydMove(Internal::ReaderBase* reader, const TagItem& item,
                                                             const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_Infineon_MydMove::~ThIso14443_3_Infineon_MydMove() = default;

}  // namespace TagHandler
}  // namespace KELM
