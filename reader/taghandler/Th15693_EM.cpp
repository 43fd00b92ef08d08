/*
 * Replaces the type id set during base construction with 0xE0160000 and builds the display name
 * from fixed text, without consulting the transponder record.
 */
#include "Th15693_EM.h"

namespace KELM {
namespace TagHandler {

ThIso15693_EM::ThIso15693_EM(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_EM::~ThIso15693_EM() = default;

std::string ThIso15693_EM::transponderName() const { return makerPrefix(); }

std::string ThIso15693_EM::makerPrefix() { return std::string("ISO 15693 : ") + "EM Microelectronic-Marin SA"; }

}  // namespace TagHandler
}  // namespace KELM
