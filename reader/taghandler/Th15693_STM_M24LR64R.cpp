#include "Th15693_STM_M24LR64R.h"

namespace KELM {
namespace TagHandler {

ThIso15693_STM_M24LR64R::ThIso15693_STM_M24LR64R(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_M24LR64R::~ThIso15693_STM_M24LR64R() = default;

}  // namespace TagHandler
}  // namespace KELM
