/*
 * Splits the word by shifts: 0x01020304 gives 1, 2, 3 and 4, while a zero byte in a nonzero word
 * stays 0.
 */
#include "KelmCfgId.h"

namespace KELM {

ConfigId::ConfigId(unsigned int word_) : word(word_) {}

int ConfigId::part(unsigned int shift) const { return word == 0 ? -1 : static_cast<int>((word >> shift) & 0xFF); }

int ConfigId::layoutId() const { return part(24); }

int ConfigId::customId() const { return part(16); }

int ConfigId::versionHigh() const { return part(8); }

int ConfigId::versionLow() const { return part(0); }

}  // namespace KELM
