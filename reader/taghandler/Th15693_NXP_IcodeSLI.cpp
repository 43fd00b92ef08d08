#include "Th15693_NXP_IcodeSLI.h"

namespace KELM {
namespace TagHandler {

ThIso15693_NXP_IcodeSLI::ThIso15693_NXP_IcodeSLI(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLI::~ThIso15693_NXP_IcodeSLI() = default;

}  // namespace TagHandler
}  // namespace KELM
