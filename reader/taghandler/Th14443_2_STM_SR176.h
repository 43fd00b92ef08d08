// Handler of STMicroelectronics SR176 transponders.
#ifndef KELM_TH14443_2_STM_SR176_H
#define KELM_TH14443_2_STM_SR176_H

#include <cstdint>
#include <string>

#include "Th14443_2.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

// Adds an identity to ThIso14443_2 and no command of its own.
class KELM_API ThIso14443_2_STM_SR176 : public ThIso14443_2 {
public:
    // The constructor stores it in thType over the 30 that ThIso14443_2 has set before.
    static constexpr uint32_t kTypeId = 32;

    ThIso14443_2_STM_SR176(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_2_STM_SR176() override;

    std::string transponderName() const override;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
