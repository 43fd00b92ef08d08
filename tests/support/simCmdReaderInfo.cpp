// Reader information (0x66) and reader diagnostics (0x6E).
//
// Request [command][mode]. A mode the reader has is answered
// [command][0x00][data of the mode]. Mode 0xFF is answered with every mode
// the reader has, in mode order: [command][0x00][count] and per mode one
// block of the mode byte and exactly 30 data bytes (the mode's data cut or
// padded with zeros). A mode the reader lacks, or 0xFF while it has none,
// gets status 0x82 ("Command not available"); a request without a mode byte
// gets 0x81 ("Protocol length error"). A reader with infoAllModesStatus or
// diagAllModesStatus answers 0x66 0xFF or 0x6E 0xFF with that status alone,
// as a reader that can only be asked mode by mode does.
#include "simCommands.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kOk = 0x00;
constexpr uint8_t kLengthError = 0x81;
constexpr uint8_t kNotAvailable = 0x82;
constexpr size_t kBlockData = 30;

Bytes modeAnswer(uint8_t command, const std::map<uint8_t, Bytes>& modes, const Request& request) {
    if (request.payload.size() < 2) return Bytes{command, kLengthError};
    const uint8_t mode = request.payload[1];
    if (mode == 0xFF) {
        if (modes.empty() || modes.size() > 255) return Bytes{command, kNotAvailable};
        Bytes out{command, kOk, static_cast<uint8_t>(modes.size())};
        for (const auto& [number, data] : modes) {
            out.push_back(number);
            Bytes block(data.begin(), data.begin() + static_cast<long>(std::min(data.size(), kBlockData)));
            block.resize(kBlockData, 0);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }
    const auto it = modes.find(mode);
    if (it == modes.end()) return Bytes{command, kNotAvailable};
    Bytes out{command, kOk};
    out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

}  // namespace

void addReaderInfoCommands(CommandTable& table) {
    table.add(0x66, [](ReaderState& state, const Request& request) -> std::optional<Bytes> {
        if (state.infoAllModesStatus && request.payload.size() >= 2 && request.payload[1] == 0xFF)
            return Bytes{0x66, *state.infoAllModesStatus};
        return modeAnswer(0x66, state.infoModes, request);
    });
    table.add(0x6E, [](ReaderState& state, const Request& request) -> std::optional<Bytes> {
        if (state.diagAllModesStatus && request.payload.size() >= 2 && request.payload[1] == 0xFF)
            return Bytes{0x6E, *state.diagAllModesStatus};
        return modeAnswer(0x6E, state.diagModes, request);
    });
}

}  // namespace sim
