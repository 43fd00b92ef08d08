#include "Th15693_Infineon_Myd.h"

namespace KELM {
namespace TagHandler {

ThIso15693_Infineon_Myd::ThIso15693_Infineon_Myd(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_Infineon(reader, item) {
    thType = kTypeId;
}

ThIso15693_Infineon_Myd::~ThIso15693_Infineon_Myd() = default;

}  // namespace TagHandler
}  // namespace KELM
