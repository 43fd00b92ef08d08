#include "Th14443_2.h"

namespace KELM {
namespace TagHandler {

ThIso14443_2::ThIso14443_2(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo)
    : ThIso14443(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_2::~ThIso14443_2() = default;

}  // namespace TagHandler
}  // namespace KELM
