#include "ThEpcC1G2.h"

namespace KELM {
namespace TagHandler {

ThEpcClass1Gen2::ThEpcClass1Gen2(Internal::ReaderBase* reader, const TagItem& item) : ThBase(reader, item) {
    thType = kTypeId;
}

ThEpcClass1Gen2::~ThEpcClass1Gen2() = default;

}  // namespace TagHandler
}  // namespace KELM
