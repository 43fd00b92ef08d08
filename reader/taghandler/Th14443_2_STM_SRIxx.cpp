/*
 * Gives the handler its own type id and one fixed name, without looking at the record's
 * transponder type.
 */
#include "Th14443_2_STM_SRIxx.h"

namespace KELM {
namespace TagHandler {

ThIso14443_2_STM_SRIxx::ThIso14443_2_STM_SRIxx(Internal::ReaderBase* reader, const TagItem& item,
                                               const CardInfo14443& cardInfo)
    : ThIso14443_2(reader, item, cardInfo) {
    // Replaces the 30 stored by the base constructor.
    thType = kTypeId;
}

ThIso14443_2_STM_SRIxx::~ThIso14443_2_STM_SRIxx() = default;

std::string ThIso14443_2_STM_SRIxx::transponderName() const { return "ISO 14443-2 Type B : STM SRIxxx"; }

}  // namespace TagHandler
}  // namespace KELM
