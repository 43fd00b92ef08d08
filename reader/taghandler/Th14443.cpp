#include "Th14443.h"

namespace KELM {
namespace TagHandler {

ThIso14443::ThIso14443(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo)
    : ThBase(reader, item), cardInfo14443(cardInfo) {
    thType = kTypeId;
}

ThIso14443::~ThIso14443() = default;

}  // namespace TagHandler
}  // namespace KELM
