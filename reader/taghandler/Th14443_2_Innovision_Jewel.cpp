/*
 * Gives the handler its own type id and a fixed name that, unlike the base's, does not depend on
 * the record's transponder type.
 */
#include "Th14443_2_Innovision_Jewel.h"

namespace KELM {
namespace TagHandler {

ThIso14443_2_Innovision_Jewel::ThIso14443_2_Innovision_Jewel(Internal::ReaderBase* reader, const TagItem& item,
                                                             const CardInfo14443& cardInfo)
    : ThIso14443_2(reader, item, cardInfo) {
    // Replaces the 30 that the ThIso14443_2 constructor stored.
    thType = kTypeId;
}

ThIso14443_2_Innovision_Jewel::~ThIso14443_2_Innovision_Jewel() = default;

std::string ThIso14443_2_Innovision_Jewel::transponderName() const { return "ISO 14443-2 Type A : Innovision Jewel"; }

}  // namespace TagHandler
}  // namespace KELM
