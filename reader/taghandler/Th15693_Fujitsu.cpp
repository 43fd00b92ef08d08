/*
 * Gives a Fujitsu transponder its handler type and a fixed display name, which derived handlers
 * reach through the static makerPrefix to append their own suffix.
 */
#include "Th15693_Fujitsu.h"

namespace KELM {
namespace TagHandler {

ThIso15693_Fujitsu::ThIso15693_Fujitsu(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_Fujitsu::~ThIso15693_Fujitsu() = default;

std::string ThIso15693_Fujitsu::transponderName() const { return makerPrefix(); }

std::string ThIso15693_Fujitsu::makerPrefix() { return std::string("ISO 15693 : ") + "Fujitsu Limited"; }

}  // namespace TagHandler
}  // namespace KELM
