/*
 * Gives SLI-S tags their type id and names, passing a suffix to the name builders inherited from
 * the SLI handler.
 */
#include "Th15693_NXP_IcodeSLI_S.h"

namespace KELM {
namespace TagHandler {

namespace {

const char kSuffix[] = " I-Code SLI-S";

}  // namespace

ThIso15693_NXP_IcodeSLI_S::ThIso15693_NXP_IcodeSLI_S(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI_L(reader, item) {
    // Must stay in the body: the SLI-L base constructor has already stored its own id.
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLI_S::~ThIso15693_NXP_IcodeSLI_S() = default;

std::string ThIso15693_NXP_IcodeSLI_S::transponderName() const { return chipTransponderName(kSuffix); }

std::string ThIso15693_NXP_IcodeSLI_S::manufacturerName() const { return chipManufacturerName(kSuffix); }

}  // namespace TagHandler
}  // namespace KELM
