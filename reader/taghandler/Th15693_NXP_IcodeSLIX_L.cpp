/*
 * Gives SLIX-L tags their own type id and names; it derives from the SLI-L handler, which defines
 * no names of its own.
 */
#include "Th15693_NXP_IcodeSLIX_L.h"

namespace KELM {
namespace TagHandler {

namespace {

const char kSuffix[] = " I-Code SLIX-L";

}  // namespace

ThIso15693_NXP_IcodeSLIX_L::ThIso15693_NXP_IcodeSLIX_L(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI_L(reader, item) {
    // Overwrites the SLI-L id; a SLIX2 object replaces this value in turn.
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLIX_L::~ThIso15693_NXP_IcodeSLIX_L() = default;

std::string ThIso15693_NXP_IcodeSLIX_L::transponderName() const { return chipTransponderName(kSuffix); }

std::string ThIso15693_NXP_IcodeSLIX_L::manufacturerName() const { return chipManufacturerName(kSuffix); }

}  // namespace TagHandler
}  // namespace KELM
