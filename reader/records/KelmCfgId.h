// The configuration layout id that readers report, packed in one word:
// layout id, custom id, version high, version low from the top byte down.
#ifndef KELM_CFG_ID_H
#define KELM_CFG_ID_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

class KELM_API ConfigId {
public:
    explicit ConfigId(unsigned int word);

    // Each part is its byte of the word, or -1 when the whole word is 0 (not set).
    int layoutId() const;
    int customId() const;
    int versionHigh() const;
    int versionLow() const;

    uint32_t word;

private:
    int part(unsigned int shift) const;
};

}  // namespace KELM

#endif
