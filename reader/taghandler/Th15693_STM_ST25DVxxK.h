// Handler of STMicroelectronics ST25DVxxK transponders.
#ifndef KELM_TH15693_STM_ST25DVXXK_H
#define KELM_TH15693_STM_ST25DVXXK_H

#include <cstdint>

#include "Th15693_STM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_ST25DVxxK : public ThIso15693_STM {
public:
    static constexpr uint32_t kTypeId = 0xE0022400;

    ThIso15693_STM_ST25DVxxK(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_ST25DVxxK() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
