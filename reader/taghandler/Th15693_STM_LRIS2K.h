// Handler of STMicroelectronics LRIS2K transponders.
#ifndef KELM_TH15693_STM_LRIS2K_H
#define KELM_TH15693_STM_LRIS2K_H

#include <cstdint>

#include "Th15693_STM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_LRIS2K : public ThIso15693_STM {
public:
    static constexpr uint32_t kTypeId = 0xE0020280;

    ThIso15693_STM_LRIS2K(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_LRIS2K() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
