#include "Th15693_Infineon.h"

namespace KELM {
namespace TagHandler {

ThIso15693_Infineon::ThIso15693_Infineon(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_Infineon::~ThIso15693_Infineon() = default;

}  // namespace TagHandler
}  // namespace KELM
