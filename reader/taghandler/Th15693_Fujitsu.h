// Handler of Fujitsu ISO 15693 transponders (IC manufacturer code 0x08) and
// base of the MB89R1xx handler. It adds its display name to the ISO 15693
// operations.
#ifndef KELM_TH15693_FUJITSU_H
#define KELM_TH15693_FUJITSU_H

#include <cstdint>
#include <string>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_Fujitsu : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0080000;
    static constexpr uint8_t kMakerCode = 0x08;

    ThIso15693_Fujitsu(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_Fujitsu() override;

    // "ISO 15693 : Fujitsu Limited", whatever the record holds.
    std::string transponderName() const override;

protected:
    // The maker's display name behind "ISO 15693 : ".
    static std::string makerPrefix();
};

}  // namespace TagHandler
}  // namespace KELM

#endif
