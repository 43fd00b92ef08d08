/*
 * Supplies helpers for error texts, ASCII case, wall-clock time and connector lookup, together
 * with plain default results for several QuirnPlugin methods. The helpers work from their
 * arguments, constant data or the system clock and keep no state here between calls. The
 * QuirnPlugin defaults ignore their arguments, and only pliLastError reads a member.
 */
#include "quirnCore.h"

#include <chrono>

#include "quirnTransports.h"
#include "zkLibVersion.h"

namespace {

struct ErrorRow {
    int32_t code;
    const char* text;
};

// errorText searches by code, so the order of the rows is free. Keep one row per code: of two, the
// later would win.
constexpr ErrorRow kErrorTexts[] = {
    {-5001, "Cannot create a reader module"},
    {-5002, "Invalid reader handle"},
    {-5003, "Connection parameter error"},
    {-5004, "Reader module connect failed"},
    {-5005, "Detection parameter error"},
    {-5006, "Detection failed"},
    {-5007, "Reader module disconnect failed"},
    {-5008, "Listener already running"},
    {-5009, "Listener parameter error"},
    {-5010, "Invalid null pointer parameter"},
    {-5011, "Communication is terminated"},
    {-5012, "Disconnected by peer"},
    {-5015, "Receive timeout"},
    {-5017, "Payload too large"},
    {-5018, "Not connected"},
    {-5020, "Invalid plugin type"},
    {-5021, "Cannot load plugin"},
    {-5022, "Plugin version mismatch"},
    {-5024, "Plugin function is not implemented"},
    {-5030, "Invalid listener type"},
    {-5032, "The operation is already started"},
    {-5033, "The operation is not yet started"},
    {-5041, "Line out of step: an answer came before the probe's"},
};

}  // namespace

// A code without a row, QUIRN_OK included, keeps the dashes: 0 gives "QUIRN error 0: ---", while
// -5015 gives "QUIRN error -5015: Receive timeout".
std::string Quirn::errorText(int32_t code) {
    const char* text = "---";
    for (const ErrorRow& row : kErrorTexts)
        if (row.code == code) text = row.text;
    return "QUIRN error " + std::to_string(code) + ": " + text;
}

std::string Quirn::versionText() { return ZkLibVersion(1, 0, 2, "").toString(2); }

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass
// unchanged. Null gives an empty string.
std::string Quirn::toLowerString(const char* text) {
    std::string out(text != nullptr ? text : "");
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string Quirn::toUpperString(const char* text) {
    std::string out(text != nullptr ? text : "");
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

int64_t Quirn::currentTime_usec(long* seconds) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Both results come from one clock reading and so agree: 1500000000 ns store 1 second and
    // return 1500000.
    if (seconds != nullptr) *seconds = static_cast<long>(ns / 1000000000);
    return ns / 1000;
}

int32_t Quirn::pluginTypeFromConnector(const char* connector) {
    QuirnTransport transport;
    // transport is read only when the lookup succeeds.
    return QuirnTransports::findForConnector(connector, transport) ? transport.type : QUIRN_PLUGIN_NONE;
}

// ---------------------------------------------------------------- QuirnPlugin

const char* QuirnPlugin::pliErrorText(int32_t) { return ""; }
const char* QuirnPlugin::pliLibraryVersion() { return ""; }
int32_t QuirnPlugin::pliAccept() { return 0; }
// Leaves the buffer untouched and reports that with QUIRN_NO_DATA, which differs from QUIRN_OK.
int32_t QuirnPlugin::pliReceivePending(int32_t, unsigned char*, uint32_t) { return QUIRN_NO_DATA; }
int32_t QuirnPlugin::pliPutParam(int32_t, const char*, const char*) { return 0; }
int32_t QuirnPlugin::pliGetParam(int32_t, const char*, char*, uint32_t) { return 0; }
int32_t QuirnPlugin::pliLastError(int32_t) { return m_lastError.load(); }
