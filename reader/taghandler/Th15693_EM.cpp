#include "Th15693_EM.h"

namespace KELM {
namespace TagHandler {

ThIso15693_EM::ThIso15693_EM(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_EM::~ThIso15693_EM() = default;

}  // namespace TagHandler
}  // namespace KELM
