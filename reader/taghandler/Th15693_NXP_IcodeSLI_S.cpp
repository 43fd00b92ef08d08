#include "Th15693_NXP_IcodeSLI_S.h"

namespace KELM {
namespace TagHandler {

ThIso15693_NXP_IcodeSLI_S::ThIso15693_NXP_IcodeSLI_S(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI_L(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLI_S::~ThIso15693_NXP_IcodeSLI_S() = default;

}  // namespace TagHandler
}  // namespace KELM
