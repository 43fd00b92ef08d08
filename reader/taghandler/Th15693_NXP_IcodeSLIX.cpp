#include "Th15693_NXP_IcodeSLIX.h"

namespace KELM {
namespace TagHandler {

ThIso15693_NXP_IcodeSLIX::ThIso15693_NXP_IcodeSLIX(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLIX::~ThIso15693_NXP_IcodeSLIX() = default;

}  // namespace TagHandler
}  // namespace KELM
