/*
 * Gives the inherited M24LR64-R commands a type id and names of their own.
 */
#include "Th15693_STM_LRIS64K.h"

#include <string>

namespace KELM {
namespace TagHandler {

namespace {
const char kSuffix[] = " LRIS64K";
}  // namespace

ThIso15693_STM_LRIS64K::ThIso15693_STM_LRIS64K(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM_M24LR64R(reader, item) {
    // Runs after the base constructor, so this class's id replaces the one set there.
    thType = kTypeId;
}

ThIso15693_STM_LRIS64K::~ThIso15693_STM_LRIS64K() = default;

std::string ThIso15693_STM_LRIS64K::transponderName() const { return makerPrefix() + kSuffix; }

std::string ThIso15693_STM_LRIS64K::manufacturerName() const { return tagItem.manufacturerName() + kSuffix; }

}  // namespace TagHandler
}  // namespace KELM
