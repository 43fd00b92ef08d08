// Handler of EM Microelectronic EM4034 transponders.
#ifndef KELM_TH15693_EM_EM4034_H
#define KELM_TH15693_EM_EM4034_H

#include <cstdint>

#include "Th15693_EM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_EM_EM4034 : public ThIso15693_EM {
public:
    static constexpr uint32_t kTypeId = 0xE0160004;

    ThIso15693_EM_EM4034(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_EM_EM4034() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
