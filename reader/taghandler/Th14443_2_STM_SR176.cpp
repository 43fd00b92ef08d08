/*
 * Gives the handler its own type id and a fixed name, returned whatever transponder type the
 * record holds.
 */
#include "Th14443_2_STM_SR176.h"

namespace KELM {
namespace TagHandler {

ThIso14443_2_STM_SR176::ThIso14443_2_STM_SR176(Internal::ReaderBase* reader, const TagItem& item,
                                               const CardInfo14443& cardInfo)
    : ThIso14443_2(reader, item, cardInfo) {
    // Replaces the 30 stored by the base constructor.
    thType = kTypeId;
}

ThIso14443_2_STM_SR176::~ThIso14443_2_STM_SR176() = default;

std::string ThIso14443_2_STM_SR176::transponderName() const { return "ISO 14443-2 Type B : STM SR176"; }

}  // namespace TagHandler
}  // namespace KELM
