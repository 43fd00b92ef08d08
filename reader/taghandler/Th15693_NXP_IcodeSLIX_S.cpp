/*
 * Gives SLIX-S tags their own type id and names on top of the SLI-S handler, whose published
 * commands they inherit.
 */
#include "Th15693_NXP_IcodeSLIX_S.h"

namespace KELM {
namespace TagHandler {

namespace {

const char kSuffix[] = " I-Code SLIX-S";

}  // namespace

ThIso15693_NXP_IcodeSLIX_S::ThIso15693_NXP_IcodeSLIX_S(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI_S(reader, item) {
    // Third write after those of SLI-L and SLI-S, so the most derived id stays.
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLIX_S::~ThIso15693_NXP_IcodeSLIX_S() = default;

std::string ThIso15693_NXP_IcodeSLIX_S::transponderName() const { return chipTransponderName(kSuffix); }

std::string ThIso15693_NXP_IcodeSLIX_S::manufacturerName() const { return chipManufacturerName(kSuffix); }

}  // namespace TagHandler
}  // namespace KELM
