#include "Th14443_4.h"

namespace KELM {
namespace TagHandler {

ThIso14443_4::ThIso14443_4(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_4::~ThIso14443_4() = default;

}  // namespace TagHandler
}  // namespace KELM
