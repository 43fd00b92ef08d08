// Handler of EPC Class 1 Gen 2 (UHF) transponders.
#ifndef KELM_THEPCC1G2_H
#define KELM_THEPCC1G2_H

#include <cstdint>

#include "ThBase.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThEpcClass1Gen2 : public ThBase {
public:
    static constexpr uint32_t kTypeId = 10;

    ThEpcClass1Gen2(Internal::ReaderBase* reader, const TagItem& item);
    ~ThEpcClass1Gen2() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
