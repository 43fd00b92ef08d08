// Handler of Texas Instruments Tag-it HF-I Plus transponders.
#ifndef KELM_TH15693_TI_TAGITHFIPLUS_H
#define KELM_TH15693_TI_TAGITHFIPLUS_H

#include <cstdint>

#include "Th15693_TI.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_TI_TagItHfiPlus : public ThIso15693_TI {
public:
    static constexpr uint32_t kTypeId = 0xE0078000;

    ThIso15693_TI_TagItHfiPlus(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_TI_TagItHfiPlus() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
