// Handler of ASK CTx transponders.
#ifndef KELM_TH14443_3_ASK_CTX_H
#define KELM_TH14443_3_ASK_CTX_H

#include <cstdint>
#include <string>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_3_ASK_CTx : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 47;

    ThIso14443_3_ASK_CTx(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_ASK_CTx() override;

    std::string transponderName() const override;

    // The four codes the inventory record carried ahead of the IDD, as the
    // record holds them (0 to 255, -1 when it has none). Nothing is sent.
    int productCode() const { return tagItem.askCtx_ProductCode; }
    int fabCode() const { return tagItem.askCtx_FabCode; }
    int appCode() const { return tagItem.askCtx_AppCode; }
    int embedderCode() const { return tagItem.askCtx_EmbedderCode; }
};

}  // namespace TagHandler
}  // namespace KELM

#endif
