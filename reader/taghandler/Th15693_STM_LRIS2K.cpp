#include "Th15693_STM_LRIS2K.h"

namespace KELM {
namespace TagHandler {

ThIso15693_STM_LRIS2K::ThIso15693_STM_LRIS2K(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_LRIS2K::~ThIso15693_STM_LRIS2K() = default;

}  // namespace TagHandler
}  // namespace KELM
