// Handler of STMicroelectronics M24LR64-R transponders.
#ifndef KELM_TH15693_STM_M24LR64R_H
#define KELM_TH15693_STM_M24LR64R_H

#include <cstdint>

#include "Th15693_STM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_M24LR64R : public ThIso15693_STM {
public:
    static constexpr uint32_t kTypeId = 0xE00202C0;

    ThIso15693_STM_M24LR64R(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_M24LR64R() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
