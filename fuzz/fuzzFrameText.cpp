// Hex text to frame, then every reader of the frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zkProtocol.h"

// Feeds the input to the frame parser and drops every result, so a fault shows only as a crash or
// sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so one frame serves all runs and each input is parsed over what the previous one
    // left.
    static auto frame = std::make_unique<ZkProt>();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (frame->stringToProtocol(text)) {
        frame->isValidProtocol();
        frame->crcOfProtocol();
        frame->busAddrOfProtocol();
        frame->directionOfProtocol();
        frame->protocolToString();
        frame->payloadToString();
        frame->copyBusAddrToEndOfPayload();
        frame->protocolToString();
    }
    return 0;
}
