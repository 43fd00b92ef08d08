#include "Th15693_STM.h"

namespace KELM {
namespace TagHandler {

ThIso15693_STM::ThIso15693_STM(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM::~ThIso15693_STM() = default;

}  // namespace TagHandler
}  // namespace KELM
