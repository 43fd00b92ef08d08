/*
 * Names the transponder by the record's type and leaves types other than A and B to ThBase.
 * Derived constructors run later and replace the thType set here.
 */
#include "Th14443_2.h"

namespace KELM {
namespace TagHandler {

ThIso14443_2::ThIso14443_2(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo)
    : ThIso14443(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_2::~ThIso14443_2() = default;

std::string ThIso14443_2::transponderName() const {
    if (tagItem.trType == kTrIso14443A) return "ISO 14443-2 Type A";
    if (tagItem.trType == kTrIso14443B) return "ISO 14443-2 Type B";
    return ThBase::transponderName();
}

}  // namespace TagHandler
}  // namespace KELM
