#include "Th15693_NXP.h"

namespace KELM {
namespace TagHandler {

ThIso15693_NXP::ThIso15693_NXP(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP::~ThIso15693_NXP() = default;

}  // namespace TagHandler
}  // namespace KELM
