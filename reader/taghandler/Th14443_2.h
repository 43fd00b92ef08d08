// ISO 14443-2 level handler: a Type A or Type B transponder known by its
// anticollision data alone.
#ifndef KELM_TH14443_2_H
#define KELM_TH14443_2_H

#include <cstdint>
#include <string>

#include "Th14443.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_2 : public ThIso14443 {
public:
    static constexpr uint32_t kTypeId = 30;

    ThIso14443_2(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_2() override;

    std::string transponderName() const override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
