// Handler of STMicroelectronics LRIS64K transponders: the sector-password
// commands of the M24LR64-R handler under the chip's own names.
#ifndef KELM_TH15693_STM_LRIS64K_H
#define KELM_TH15693_STM_LRIS64K_H

#include <cstdint>
#include <string>

#include "Th15693_STM_M24LR64R.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_LRIS64K : public ThIso15693_STM_M24LR64R {
public:
    static constexpr uint32_t kTypeId = 0xE0020440;

    ThIso15693_STM_LRIS64K(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_LRIS64K() override;

    std::string transponderName() const override;
    std::string manufacturerName() const override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
