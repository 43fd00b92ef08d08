#include "Th15693_STM_LRIS64K.h"

namespace KELM {
namespace TagHandler {

ThIso15693_STM_LRIS64K::ThIso15693_STM_LRIS64K(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM_M24LR64R(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_LRIS64K::~ThIso15693_STM_LRIS64K() = default;

}  // namespace TagHandler
}  // namespace KELM
