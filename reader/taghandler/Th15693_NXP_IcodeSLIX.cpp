/*
 * Gives SLIX tags their type id and display names, while the commands and the name building come
 * from the SLI base class.
 */
#include "Th15693_NXP_IcodeSLIX.h"

namespace KELM {
namespace TagHandler {

namespace {

const char kSuffix[] = " I-Code SLIX";

}  // namespace

ThIso15693_NXP_IcodeSLIX::ThIso15693_NXP_IcodeSLIX(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_NXP_IcodeSLI(reader, item) {
    // Assigned after the base constructor has run, so this id is the one that remains.
    thType = kTypeId;
}

ThIso15693_NXP_IcodeSLIX::~ThIso15693_NXP_IcodeSLIX() = default;

std::string ThIso15693_NXP_IcodeSLIX::transponderName() const { return chipTransponderName(kSuffix); }

std::string ThIso15693_NXP_IcodeSLIX::manufacturerName() const { return chipManufacturerName(kSuffix); }

}  // namespace TagHandler
}  // namespace KELM
