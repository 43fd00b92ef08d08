#include "Th15693_STM_ST25DVxxK.h"

namespace KELM {
namespace TagHandler {

ThIso15693_STM_ST25DVxxK::ThIso15693_STM_ST25DVxxK(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_ST25DVxxK::~ThIso15693_STM_ST25DVxxK() = default;

}  // namespace TagHandler
}  // namespace KELM
