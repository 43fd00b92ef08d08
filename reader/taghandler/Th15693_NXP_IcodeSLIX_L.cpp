#include "Th15693_NXP_IcodeSLIX_L.h"

namespace KELM {
namespace TagHandler {

ThIso15693_NXP_IcodeSLIX_L::ThIso15693_NXP_IcodeSLIX_L(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI_L(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLIX_L::~ThIso15693_NXP_IcodeSLIX_L() = default;

}  // namespace TagHandler
}  // namespace KELM
