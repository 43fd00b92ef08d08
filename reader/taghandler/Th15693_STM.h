// Handler of STMicroelectronics ISO 15693 transponders (IC manufacturer code
// 0x02) and base of the STMicroelectronics chip handlers.
#ifndef KELM_TH15693_STM_H
#define KELM_TH15693_STM_H

#include <cstdint>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0020000;

    ThIso15693_STM(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
