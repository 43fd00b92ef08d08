/*
 * Looks up the text of a result code in a constant table, row by row, and builds a text from the
 * number itself when no row matches. The lookup keeps no state.
 */
#include "FwUpdateErrorCode.h"

namespace KELM {

namespace {

struct TextRow {
    int code;
    const char* text;
};

// The scan takes the first row whose code matches, so the order of rows is free but a second row
// with the same code would never be reached. The text must not be null, since it is turned into a
// std::string.
constexpr TextRow kTexts[] = {
    {0, "Ok"},
    {-400, "No reader module given"},
    {-401, "An operation thread is already running"},
    {-402, "Cannot create thread"},
    {-403, "Never should happen error"},
    {-404, "Invalid null pointer"},
    {-405, "Payload length error"},
    {-406, "Payload build error"},
    {-407, "Payload parser error"},
    {-408, "Command parameter error"},
    {-410, "There are no update images for controllers in the XML file"},
    {-411, "The firmware file is not specified for the detected reader type"},
    {-412, "The reader firmware does not match to the update requirements"},
    {-413, "Reader info does not match to the update requirements (missing parts)"},
    {-414, "Multiple firmware banks not supported"},
    {-415, "Unsupported controller type in XML file"},
    {-416, "Unsupported reader type"},
    {-417, "No verify result available"},
    {-418, "Standard and generic controller types mixed"},
    {-430, "Missing controller update image"},
    {-431, "Unexpected reader type"},
    {-432, "Decoding controller image error"},
    {-433, "Reconnect timeout"},
    {-434, "Error while upload of firmware file"},
    {-435, "Corrupt image data"},
    {-436, "Unexpected reader revision"},
    {-437, "The reader does not show the firmware version of the update"},
    {-440, "Update EEPROM error"},
    {-442, "Timout while waiting for key pressed"},
    {-450, "No peripheral device information available"},
    {-451, "Boot loader already running"},
};

}  // namespace

std::string FwUpdateErrorCode::toString(int code) {
    for (const TextRow& row : kTexts)
        if (row.code == code) return row.text;
    // Gaps in the table end here: -409 has no row and gives "Error code (-409)".
    return "Error code (" + std::to_string(code) + ")";
}

}  // namespace KELM
