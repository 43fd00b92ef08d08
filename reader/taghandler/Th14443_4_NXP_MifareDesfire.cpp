#include "Th14443_4_NXP_MifareDesfire.h"

namespace KELM {
namespace TagHandler {

ThIso14443_4_NXP_MifareDesfire::ThIso14443_4_NXP_MifareDesfire(Internal::ReaderBase* reader, const TagItem& item,
                                                               const CardInfo14443& cardInfo)
    : ThIso14443_4(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_4_NXP_MifareDesfire::~ThIso14443_4_NXP_MifareDesfire() = default;

}  // namespace TagHandler
}  // namespace KELM
