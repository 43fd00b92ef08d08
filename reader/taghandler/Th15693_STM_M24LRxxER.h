// Handler of STMicroelectronics M24LRxxE-R transponders.
#ifndef KELM_TH15693_STM_M24LRXXER_H
#define KELM_TH15693_STM_M24LRXXER_H

#include <cstdint>

#include "Th15693_STM_M24LR64R.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_M24LRxxER : public ThIso15693_STM_M24LR64R {
public:
    static constexpr uint32_t kTypeId = 0xE00205C0;

    ThIso15693_STM_M24LRxxER(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_M24LRxxER() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
