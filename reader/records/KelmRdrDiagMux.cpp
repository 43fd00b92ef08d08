// Reports of the multiplexer channel states (mode 0x03) and of the external
// multiplexer's outputs (mode 0x05).
#include "KelmRdrDiag.h"
#include "KelmReportText.h"

namespace KELM {

namespace {

constexpr size_t kIndexWidth = 5;  // channel index field of the channel lines
constexpr size_t kOutWidth = 52;   // labels of the output lines

// Byte index of statusBytes as two hex digits, prefixed; nothing when the
// byte was not received (a single-mode answer may carry fewer bytes).
void byteLine(std::string& out, const std::vector<uint8_t>& bytes, size_t index, const char* label,
              const char* prefix) {
    if (index >= bytes.size()) return;
    out += Internal::dotted(label, kOutWidth);
    out += prefix;
    out += Internal::hexText(bytes[index], 2);
    out += '\n';
}

}  // namespace

std::string ReaderDiag::ExtMuxStatus::toReport() const {
    if (!isRead) return std::string();
    std::string out = "Multiplexer Status:\n";
    for (size_t k = 0; k < channelStates.size(); ++k) {
        out += "\tMUX-Status Channel ";
        // The index is hexadecimal like the value (10 reads A, 29 reads 1D);
        // applications read these lines as they are.
        out += Internal::dotted(Internal::hexText(k, 1), kIndexWidth);
        out += Internal::hexText(channelStates[k], 2);
        out += '\n';
    }
    out += '\n';
    return out;
}

std::string ReaderDiag::ExtMuxOutStatus::toReport(uint32_t readerType) const {
    if (!isRead) return std::string();
    const std::vector<uint8_t>& b = statusBytes;
    std::string out = "Status of external Multiplexer:\n";
    byteLine(out, b, 0, "\tPower-Status for ext. MUX at Output1", "0x");
    switch (readerType) {
    case 43:
    case 44:
        byteLine(out, b, 1, "\tImpedance-Status (<50R) for ext. MUX at Output1:", "");
        byteLine(out, b, 2, "\tImpedance-Status (>50R) for ext. MUX at Output1:", "");
        break;
    case 45:
        // Byte 0 bit by bit: bit n-1 set means output n is matched.
        if (!b.empty()) {
            for (int n = 1; n <= 8; ++n) {
                const std::string label = "\tImpedance-Status for Output " + std::to_string(n) + " at ext. MUX";
                out += Internal::dotted(label, kOutWidth);
                out += (b[0] & (1u << (n - 1))) ? "OK" : "Not OK";
                out += '\n';
            }
        }
        break;
    case 91:
    case 94:
    case 101:
        // One group of three bytes per output.
        byteLine(out, b, 3, "\tPower-Status for ext. MUX at Output2", "0x");
        byteLine(out, b, 6, "\tPower-Status for ext. MUX at Output3", "0x");
        byteLine(out, b, 9, "\tPower-Status for ext. MUX at Output4", "0x");
        break;
    default:
        break;
    }
    out += '\n';
    return out;
}

}  // namespace KELM
