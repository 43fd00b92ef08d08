/*
 * Gives SLIX2 tags their own type id and names on top of the SLIX-L handler, from which they
 * inherit the remaining behaviour.
 */
#include "Th15693_NXP_IcodeSLIX2.h"

namespace KELM {
namespace TagHandler {

namespace {

const char kSuffix[] = " I-Code SLIX2";

}  // namespace

ThIso15693_NXP_IcodeSLIX2::ThIso15693_NXP_IcodeSLIX2(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLIX_L(reader, item) {
    // Replaces the ids that the SLIX-L and SLI-L constructors stored just before.
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLIX2::~ThIso15693_NXP_IcodeSLIX2() = default;

std::string ThIso15693_NXP_IcodeSLIX2::transponderName() const { return chipTransponderName(kSuffix); }

std::string ThIso15693_NXP_IcodeSLIX2::manufacturerName() const { return chipManufacturerName(kSuffix); }

}  // namespace TagHandler
}  // namespace KELM
