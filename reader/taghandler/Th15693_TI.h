// Handler of Texas Instruments ISO 15693 transponders (IC manufacturer code
// 0x07) and base of the Tag-it handlers. It adds its display name to the
// ISO 15693 operations.
#ifndef KELM_TH15693_TI_H
#define KELM_TH15693_TI_H

#include <cstdint>
#include <string>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_TI : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0070000;
    static constexpr uint8_t kMakerCode = 0x07;

    ThIso15693_TI(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_TI() override;

    // "ISO 15693 : Texas Instruments", whatever the record holds.
    std::string transponderName() const override;

protected:
    // The maker's display name behind "ISO 15693 : ".
    static std::string makerPrefix();
};

}  // namespace TagHandler
}  // namespace KELM

#endif
