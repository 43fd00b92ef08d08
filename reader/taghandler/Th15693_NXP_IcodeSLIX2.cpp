#include "Th15693_NXP_IcodeSLIX2.h"

namespace KELM {
namespace TagHandler {

ThIso15693_NXP_IcodeSLIX2::ThIso15693_NXP_IcodeSLIX2(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLIX_L(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLIX2::~ThIso15693_NXP_IcodeSLIX2() = default;

}  // namespace TagHandler
}  // namespace KELM
