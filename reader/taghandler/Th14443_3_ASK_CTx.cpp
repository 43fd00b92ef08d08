/*
 * Sets the handler's type id and a fixed name; the commands it offers are the ones inherited from
 * ThIso14443_3.
 */
#include "Th14443_3_ASK_CTx.h"

namespace KELM {
namespace TagHandler {

ThIso14443_3_ASK_CTx::ThIso14443_3_ASK_CTx(Internal::ReaderBase* reader, const TagItem& item,
                                           const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_3_ASK_CTx::~ThIso14443_3_ASK_CTx() = default;

std::string ThIso14443_3_ASK_CTx::transponderName() const { return "ISO 14443-3 ASK CTx"; }

}  // namespace TagHandler
}  // namespace KELM
