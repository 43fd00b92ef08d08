#include "Th14443_3_NXP_MifarePlus.h"

namespace KELM {
namespace TagHandler {

ThIso14443_3_NXP_MifarePlus::ThIso14443_3_NXP_MifarePlus(Internal::ReaderBase* reader, const TagItem& item,
                                                         const CardInfo14443& cardInfo)
    : ThIso14443_3_NXP_MifareClassic(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_NXP_MifarePlus::~ThIso14443_3_NXP_MifarePlus() = default;

}  // namespace TagHandler
}  // namespace KELM
