/*
 * Gives security level 1 cards their own type id and display name; the authentications and error
 * handling are inherited unchanged.
 */
#include "Th14443_4_NXP_MifarePlusSL1.h"

namespace KELM {
namespace TagHandler {

ThIso14443_4_NXP_MifarePlusSL1::ThIso14443_4_NXP_MifarePlusSL1(Internal::ReaderBase* reader, const TagItem& item,
                                                               const CardInfo14443& cardInfo)
    : ThIso14443_4_NXP_MifarePlus(reader, item, cardInfo) {
    // Replaces the id 1 that the base constructor has just stored.
    thType = kTypeId;
}

ThIso14443_4_NXP_MifarePlusSL1::~ThIso14443_4_NXP_MifarePlusSL1() = default;

std::string ThIso14443_4_NXP_MifarePlusSL1::transponderName() const {
    return "ISO 14443-4 Type A : MIFARE Plus in Security Level 1";
}

}  // namespace TagHandler
}  // namespace KELM
