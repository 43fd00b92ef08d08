#include "Th15693_TI_TagItHfiPro.h"

namespace KELM {
namespace TagHandler {

ThIso15693_TI_TagItHfiPro::ThIso15693_TI_TagItHfiPro(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_TI(reader, item) {
    thType = kTypeId;
}

ThIso15693_TI_TagItHfiPro::~ThIso15693_TI_TagItHfiPro() = default;

}  // namespace TagHandler
}  // namespace KELM
