/*
 * Keeps one process-wide list of transports behind a mutex and looks rows up by keyword or by
 * type. Keywords are lowered both when stored and when sought, so matching ignores case. Lookups
 * copy the row out, so a caller can go on using it after another thread replaces or removes the
 * original.
 */
#include "quirnTransports.h"

#include <mutex>
#include <vector>

#include "quirnError.h"
#include "quirnPluginCust.h"
#include "quirnPluginTcp.h"
#include "zkParameter.h"

namespace {

// Changes only A to Z, so the result does not depend on the locale.
std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Table {
    std::mutex mutex;
    std::vector<QuirnTransport> rows{
        {"tcp", QUIRN_PLUGIN_TCP, &QuirnTransport::pluginOf<QuirnPluginTcp>,
         &QuirnTransport::listenerOf<QuirnListenerTcp>},
        {"cust", QUIRN_PLUGIN_CUST, &QuirnTransport::pluginOf<QuirnPluginCust>, nullptr},
    };
};

// Built on first use, so a call made during another file's static initialisation still finds the
// built-in rows.
Table& table() {
    static Table instance;
    return instance;
}

}  // namespace

void QuirnTransports::add(const QuirnTransport& transport) {
    QuirnTransport row = transport;
    row.keyword = lower(transport.keyword);
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (QuirnTransport& existing : t.rows)
        if (existing.keyword == row.keyword) {
            // Overwriting in place keeps the row's position, which decides the winner in
            // findForType when two rows share a type.
            existing = row;
            return;
        }
    t.rows.push_back(row);
}

void QuirnTransports::remove(const std::string& keyword) {
    const std::string key = lower(keyword);
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto it = t.rows.begin(); it != t.rows.end(); ++it)
        if (it->keyword == key) {
            t.rows.erase(it);
            return;
        }
}

bool QuirnTransports::find(const std::string& keyword, QuirnTransport& transport) {
    const std::string key = lower(keyword);
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const QuirnTransport& row : t.rows)
        if (row.keyword == key) {
            transport = row;
            return true;
        }
    return false;
}

// For "TCP:IPAddress=…" the section before the colon is the tag, which find lowers to "tcp". A
// null connector gives false and, as with an unknown keyword, leaves transport untouched.
bool QuirnTransports::findForConnector(const char* connector, QuirnTransport& transport) {
    if (connector == nullptr) return false;
    std::string tag, value;
    ZkParameter::parseSection(connector, tag, value, ':', true);
    return find(tag, transport);
}

bool QuirnTransports::findForType(int32_t type, QuirnTransport& transport) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const QuirnTransport& row : t.rows)
        if (row.type == type) {
            transport = row;
            return true;
        }
    return false;
}
