// Handler of STMicroelectronics LRI2K (and LRI1K) transponders.
#ifndef KELM_TH15693_STM_LRI2K_H
#define KELM_TH15693_STM_LRI2K_H

#include <cstdint>

#include "Th15693_STM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_LRI2K : public ThIso15693_STM {
public:
    static constexpr uint32_t kTypeId = 0xE0022000;

    ThIso15693_STM_LRI2K(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_LRI2K() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
