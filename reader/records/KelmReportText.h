// Building blocks of the records' text reports (internal, not installed).
#ifndef KELM_REPORT_TEXT_H
#define KELM_REPORT_TEXT_H

#include <cstdint>
#include <string>

namespace KELM {
namespace Internal {

// text followed by dots up to width characters (a tab counts as one); a text
// of width characters or more is returned unchanged.
std::string dotted(const std::string& text, size_t width);

// Upper-case hexadecimal with at least digits digits (leading zeros); 0 or 1
// digits gives no leading zeros.
std::string hexText(uint64_t value, int digits);

// Decimal with at least digits digits (leading zeros).
std::string decText(uint64_t value, int digits = 1);

}  // namespace Internal
}  // namespace KELM

#endif
