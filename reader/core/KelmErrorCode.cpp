/*
 * Turns numeric results into readable text for two separate number ranges. Library error codes are
 * looked up in a local table first, then in the XML layer; reader status bytes go to the text
 * function of the protocol module. Both paths end in a text that contains the number, so a caller
 * gets a usable string for an unknown value too.
 */
#include "KelmErrorCode.h"

#include <cstdio>

#include "KELM_XmlBase.h"
#include "zkProtocol.h"

namespace KELM {

namespace {

struct TextRow {
    int code;
    const char* text;
};

// Searched from the top, so the order of the rows is free, but of two rows with one code only the
// first would be found.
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
    {-127, "Queue full: records not queued"},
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

// Taking the array by reference lets the compiler supply its length, so new rows need no count to
// be updated.
template <size_t N>
const char* lookUp(const TextRow (&rows)[N], int code) {
    for (const TextRow& row : rows)
        if (row.code == code) return row.text;
    return nullptr;
}

}  // namespace

std::string ErrorCode::toString(int code) {
    if (const char* text = lookUp(kErrorTexts, code)) return text;
    // The codes of the XML layer, those of the configuration file among them.
    if (const char* text = KELM_XMLBase::FindErrorText(code)) return text;
    return "Error code (" + std::to_string(code) + ")";
}

// The reader's status texts are the ones the frame log uses.
std::string ReaderStatus::toString(int status) {
    // Must precede the cast, which would cut 0x100 down to 0x00 and return the text of a different
    // status.
    if (status >= 0 && status <= 0xFF) {
        if (const char* text = ZkProt::statusText(static_cast<unsigned char>(status))) return text;
    }
    // The longest result has 16 characters of text and 8 hex digits, as for -1, which prints as
    // ffffffff; with the terminator that is 25 bytes.
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "Reader status 0x%02x", static_cast<unsigned int>(status));
    return buffer;
}

}  // namespace KELM
