// Log texts of payload-layer results: library errors as a number, reader
// status bytes as hex with the reader's meaning.
#include <cstdio>

#include "Payload.h"

namespace KELM {
namespace Payload {

namespace {

struct StatusRow {
    int status;
    const char* text;
};

constexpr StatusRow kStatusTexts[] = {
    {0x01, "No transponder in reader field"},
    {0x02, "False transponder data"},
    {0x03, "Transponder write error"},
    {0x04, "Transponder address error"},
    {0x05, "Wrong transponder type"},
    {0x06, "Transponder read error"},
    {0x07, "Select error"},
    {0x08, "Authent error"},
    {0x09, "Invalid address"},
    {0x0A, "Transponder changed"},
    {0x0B, "RF collision"},
    {0x0C, "RF weak collision"},
    {0x0E, "General error"},
    {0x0F, "Reader is busy"},
    {0x10, "EEPROM Error"},
    {0x11, "Parameter range error"},
    {0x13, "Login request"},
    {0x14, "Login error"},
    {0x15, "Read protection"},
    {0x16, "Write protection"},
    {0x18, "Wrong firmware"},
    {0x19, "Crypto processing error"},
    {0x20, "External device communication error"},
    {0x31, "No SAM detected"},
    {0x32, "Requested SAM is not activated"},
    {0x33, "SAM is already activated"},
    {0x34, "Requested protocol is not supported by the SAM"},
    {0x35, "SAM communication error"},
    {0x36, "SAM Timeout"},
    {0x80, "Unknown Command"},
    {0x81, "Protocol length error"},
    {0x82, "Command not available"},
    {0x83, "RF communication error"},
    {0x84, "RF warning"},
    {0x85, "Synchronization error"},
    {0x86, "Unsupported command option"},
    {0x90, "Data table overrun"},
    {0x92, "No valid data"},
    {0x93, "Data table overflow"},
    {0x94, "More data"},
    {0x95, "Iso error"},
    {0x96, "Iso14443 error"},
    {0x97, "Crypto processing error in RF communication"},
    {0xF1, "Hardware warning"},
    {0xF2, "Initialization warning"},
    {0xF8, "Internal process cancelled"},
};

}  // namespace

std::string PlBuf::stateToLogString(int state) {
    char buffer[96];
    if (state <= 0) {
        std::snprintf(buffer, sizeof(buffer), "LibError=%d", state);
        return buffer;
    }
    std::string text;
    std::snprintf(buffer, sizeof(buffer), "RdrState=0x%x: ", static_cast<unsigned int>(state));
    text = buffer;
    for (const StatusRow& row : kStatusTexts) {
        if (row.status == state) {
            text += row.text;
            return text;
        }
    }
    std::snprintf(buffer, sizeof(buffer), "Reader status 0x%x", static_cast<unsigned int>(state));
    text += buffer;
    return text;
}

}  // namespace Payload
}  // namespace KELM
