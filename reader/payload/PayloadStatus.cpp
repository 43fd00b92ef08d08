// Log texts of payload-layer results: library errors as a number, reader
// status bytes as hex with the reader's meaning.
#include <cstdio>

#include "Payload.h"

namespace KELM {
namespace Payload {

std::string PlBuf::stateToLogString(int state) {
    char buffer[96];
    if (state <= 0) {
        std::snprintf(buffer, sizeof(buffer), "LibError=%d", state);
        return buffer;
    }
    std::string text;
    std::snprintf(buffer, sizeof(buffer), "RdrState=0x%x: ", static_cast<unsigned int>(state));
    text = buffer;
    if (const char* meaning = state <= 0xFF ? ZkProt::statusText(static_cast<unsigned char>(state)) : nullptr) {
        text += meaning;
        return text;
    }
    std::snprintf(buffer, sizeof(buffer), "Reader status 0x%x", static_cast<unsigned int>(state));
    text += buffer;
    return text;
}

}  // namespace Payload
}  // namespace KELM
