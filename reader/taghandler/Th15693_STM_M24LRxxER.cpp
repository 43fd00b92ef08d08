#include "Th15693_STM_M24LRxxER.h"

namespace KELM {
namespace TagHandler {

ThIso15693_STM_M24LRxxER::ThIso15693_STM_M24LRxxER(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM_M24LR64R(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_M24LRxxER::~ThIso15693_STM_M24LRxxER() = default;

}  // namespace TagHandler
}  // namespace KELM
