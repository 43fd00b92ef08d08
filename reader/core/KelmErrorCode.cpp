#include "KelmErrorCode.h"

#include <cstdio>

namespace KELM {

namespace {

struct TextRow {
    int code;
    const char* text;
};

constexpr TextRow kErrorTexts[] = {
    {0, "Ok"},
    {-101, "Unknown reader type"},
    {-102, "Payload length error"},
    {-103, "Payload build error"},
    {-104, "Payload parser error"},
    {-105, "Unsupported address mode"},
    {-106, "Connect error (reader busy)"},
    {-110, "Configuration size mismatch"},
    {-111, "Configuration read error"},
    {-112, "Configuration write error"},
    {-113, "Configuration parameter error"},
    {-114, "Configuration memory (RAM) not available"},
    {-120, "Command parameter error"},
    {-121, "Wrong reader type for command parameter"},
    {-122, "Function not supported"},
    {-123, "Memory allocation failed"},
    {-124, "No data available"},
    {-125, "Reader response processing failed"},
    {-126, "The command executed on a tag failed"},
    // Codes of the language bindings, which take their texts from here.
    {-181, "Wrapper: Length of the data buffer is insufficient"},
    {-182, "Wrapper: Invalid reader handle"},
    {-183, "Wrapper: KELM library returned null pointer as tag handler"},
    {-184, "Wrapper: Data of 'KELM_ReaderInfo/KELM_ReaderDiag' is corrupt"},
    {-185, "Wrapper: Invalid HEX string"},
    {-186, "Wrapper: An invalid pointer has been passed to the KELM wrapper"},
    {-187, "Wrapper: Access to an array failed because the index is out of range"},
    {-188, "Wrapper: Invalid value 'null' for parameter of KELM Java Wrapper"},
    {-189, "Wrapper: Internal Java Wrapper Error"},
};

constexpr TextRow kStatusTexts[] = {
    {0x00, "Ok"},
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

template <size_t N>
const char* lookUp(const TextRow (&rows)[N], int code) {
    for (const TextRow& row : rows)
        if (row.code == code) return row.text;
    return nullptr;
}

}  // namespace

std::string ErrorCode::toString(int code) {
    if (const char* text = lookUp(kErrorTexts, code)) return text;
    return "Error code (" + std::to_string(code) + ")";
}

std::string ReaderStatus::toString(int status) {
    if (const char* text = lookUp(kStatusTexts, status)) return text;
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "Reader status 0x%02x", static_cast<unsigned int>(status));
    return buffer;
}

}  // namespace KELM
