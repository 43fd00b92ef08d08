#include "Th14443_3.h"

namespace KELM {
namespace TagHandler {

ThIso14443_3::ThIso14443_3(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo)
    : ThIso14443_2(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3::~ThIso14443_3() = default;

}  // namespace TagHandler
}  // namespace KELM
