#include "Th15693_STM_LRI2K.h"

namespace KELM {
namespace TagHandler {

ThIso15693_STM_LRI2K::ThIso15693_STM_LRI2K(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_LRI2K::~ThIso15693_STM_LRI2K() = default;

}  // namespace TagHandler
}  // namespace KELM
