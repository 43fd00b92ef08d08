#include "Th15693_EM_EM4034.h"

namespace KELM {
namespace TagHandler {

ThIso15693_EM_EM4034::ThIso15693_EM_EM4034(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_EM(reader, item) {
    thType = kTypeId;
}

ThIso15693_EM_EM4034::~ThIso15693_EM_EM4034() = default;

}  // namespace TagHandler
}  // namespace KELM
