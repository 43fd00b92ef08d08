/*
 * Stores its own type id over the EPC Class 1 Gen 2 handler's construction.
 */
#include "Th18000_3M3.h"

namespace KELM {
namespace TagHandler {

ThIso18000_3M3::ThIso18000_3M3(Internal::ReaderBase* reader, const TagItem& item) : ThEpcClass1Gen2(reader, item) {
    thType = kTypeId;
}

ThIso18000_3M3::~ThIso18000_3M3() = default;

}  // namespace TagHandler
}  // namespace KELM
