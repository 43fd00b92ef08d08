// Hex text to payload bytes and back to masked text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zkProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto payload = std::make_unique<ZkPayl>();
    if (size == 0) return 0;
    // The first byte picks a small room so that the room limit is reached too.
    const unsigned int room = data[0] % 2 ? data[0] : ZkPayl::kMaxPayload;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    unsigned int length = room;
    ZkProt::stringToPayload(text, payload->m_data, length);
    if (payload->fromString(text)) {
        std::string out;
        payload->toString(out, ' ');
        payload->toString(out, '\0');
    }
    return 0;
}
