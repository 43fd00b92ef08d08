/*
 * Sets the type id for SLI-L tags and leaves their names to the SLI base class, as no name method
 * is overridden.
 */
#include "Th15693_NXP_IcodeSLI_L.h"

namespace KELM {
namespace TagHandler {

ThIso15693_NXP_IcodeSLI_L::ThIso15693_NXP_IcodeSLI_L(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLI_L::~ThIso15693_NXP_IcodeSLI_L() = default;

}  // namespace TagHandler
}  // namespace KELM
