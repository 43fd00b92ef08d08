#include "Th14443_Innovatron.h"

namespace KELM {
namespace TagHandler {

ThIso14443_Innovatron::ThIso14443_Innovatron(Internal::ReaderBase* reader, const TagItem& item,
                                             const CardInfo14443& cardInfo)
    : ThIso14443(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_Innovatron::~ThIso14443_Innovatron() = default;

}  // namespace TagHandler
}  // namespace KELM
