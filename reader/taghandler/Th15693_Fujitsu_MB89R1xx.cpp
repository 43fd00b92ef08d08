#include "Th15693_Fujitsu_MB89R1xx.h"

namespace KELM {
namespace TagHandler {

ThIso15693_Fujitsu_MB89R1xx::ThIso15693_Fujitsu_MB89R1xx(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_Fujitsu(reader, item) {
    thType = kTypeId;
}

ThIso15693_Fujitsu_MB89R1xx::~ThIso15693_Fujitsu_MB89R1xx() = default;

}  // namespace TagHandler
}  // namespace KELM
