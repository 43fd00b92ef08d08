// Handler of EM Microelectronic ISO 15693 transponders (IC manufacturer code
// 0x16).
#ifndef KELM_TH15693_EM_H
#define KELM_TH15693_EM_H

#include <cstdint>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_EM : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0160000;

    ThIso15693_EM(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_EM() override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
