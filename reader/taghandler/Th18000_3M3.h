// Handler of ISO 18000-3M3 transponders, which speak the EPC Class 1 Gen 2
// command set on HF; it differs from the EPC handler only in its type id.
#ifndef KELM_TH18000_3M3_H
#define KELM_TH18000_3M3_H

#include <cstdint>

#include "ThEpcC1G2.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso18000_3M3 : public ThEpcClass1Gen2 {
public:
    static constexpr uint32_t kTypeId = 100;

    ThIso18000_3M3(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso18000_3M3() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
