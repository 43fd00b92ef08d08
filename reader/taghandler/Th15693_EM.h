// Handler of EM Microelectronic ISO 15693 transponders (IC manufacturer code
// 0x16) and base of the EM4034 handler. It adds its display name to the
// ISO 15693 operations.
#ifndef KELM_TH15693_EM_H
#define KELM_TH15693_EM_H

#include <cstdint>
#include <string>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_EM : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0160000;
    static constexpr uint8_t kMakerCode = 0x16;

    ThIso15693_EM(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_EM() override;

    // "ISO 15693 : EM Microelectronic-Marin SA", whatever the record holds.
    std::string transponderName() const override;

protected:
    // The maker's display name behind "ISO 15693 : ".
    static std::string makerPrefix();
};

}  // namespace TagHandler
}  // namespace KELM

#endif
