// Handler of Texas Instruments Tag-it HF-I Pro transponders.
#ifndef KELM_TH15693_TI_TAGITHFIPRO_H
#define KELM_TH15693_TI_TAGITHFIPRO_H

#include <cstdint>

#include "Th15693_TI.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_TI_TagItHfiPro : public ThIso15693_TI {
public:
    static constexpr uint32_t kTypeId = 0xE007E000;

    ThIso15693_TI_TagItHfiPro(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_TI_TagItHfiPro() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
