// Handler of Fujitsu ISO 15693 transponders (IC manufacturer code 0x08).
#ifndef KELM_TH15693_FUJITSU_H
#define KELM_TH15693_FUJITSU_H

#include <cstdint>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_Fujitsu : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0080000;

    ThIso15693_Fujitsu(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_Fujitsu() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
