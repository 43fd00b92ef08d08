/*
 * Gives Texas Instruments ISO 15693 tags their type id and a fixed display name, whose text
 * derived handlers extend with a suffix.
 */
#include "Th15693_TI.h"

namespace KELM {
namespace TagHandler {

ThIso15693_TI::ThIso15693_TI(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_TI::~ThIso15693_TI() = default;

std::string ThIso15693_TI::transponderName() const { return makerPrefix(); }

std::string ThIso15693_TI::makerPrefix() { return std::string("ISO 15693 : ") + "Texas Instruments"; }

}  // namespace TagHandler
}  // namespace KELM
