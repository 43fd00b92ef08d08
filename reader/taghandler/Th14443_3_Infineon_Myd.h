// Handler of Infineon my-d cards at the ISO 14443-3 Type A level.
#ifndef KELM_TH14443_3_INFINEON_MYD_H
#define KELM_TH14443_3_INFINEON_MYD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_Infineon_Myd : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 41;

    ThIso14443_3_Infineon_Myd(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_Infineon_Myd() override;

    std::string transponderName() const override;

    // The reader's my-d authentication with the card (0xB2 0xB1). first
    // from 4 to 31, fourth from 0 to 28 and second from 0 to 255 (else
    // -120, nothing sent); they go out as first, fourth, second and the
    // flag (0x01 or 0x00). 0, the reader status (0x95 without reading its
    // ISO error byte) or an error code.
    int authentication(size_t first, size_t second, bool flag, size_t fourth);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
