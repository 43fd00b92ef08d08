#include "Th15693_TI_TagItHfiPlus.h"

namespace KELM {
namespace TagHandler {

ThIso15693_TI_TagItHfiPlus::ThIso15693_TI_TagItHfiPlus(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_TI(reader, item) {
    thType = kTypeId;
}

ThIso15693_TI_TagItHfiPlus::~ThIso15693_TI_TagItHfiPlus() = default;

}  // namespace TagHandler
}  // namespace KELM
