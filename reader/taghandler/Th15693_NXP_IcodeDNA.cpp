#include "Th15693_NXP_IcodeDNA.h"

namespace KELM {
namespace TagHandler {

ThIso15693_NXP_IcodeDNA::ThIso15693_NXP_IcodeDNA(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP_IcodeDNA::~ThIso15693_NXP_IcodeDNA() = default;

}  // namespace TagHandler
}  // namespace KELM
