/*
 * Formats labels and numbers for the reports: dotted pads a label so that values line up, while
 * hexText and decText turn integers into text.
 */
#include "KelmReportText.h"

#include <cstdio>

namespace KELM {
namespace Internal {

std::string dotted(const std::string& text, size_t width) {
    std::string out = text;
    if (out.size() < width) out.append(width - out.size(), '.');
    return out;
}

// A value of 0x1A becomes "001A" with 4 digits and "1A" with 0.
std::string hexText(uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llX", digits < 1 ? 1 : digits, static_cast<unsigned long long>(value));
    return text;
}

std::string decText(uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llu", digits < 1 ? 1 : digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace Internal
}  // namespace KELM
