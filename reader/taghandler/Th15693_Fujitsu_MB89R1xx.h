// Handler of Fujitsu MB89R1xx transponders.
#ifndef KELM_TH15693_FUJITSU_MB89R1XX_H
#define KELM_TH15693_FUJITSU_MB89R1XX_H

#include <cstdint>

#include "Th15693_Fujitsu.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_Fujitsu_MB89R1xx : public ThIso15693_Fujitsu {
public:
    static constexpr uint32_t kTypeId = 0xE0080001;

    ThIso15693_Fujitsu_MB89R1xx(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_Fujitsu_MB89R1xx() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
