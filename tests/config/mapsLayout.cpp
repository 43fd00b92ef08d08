// The layout reader of the access-ID map tests, written apart from the
// generator so that a fault in one does not hide in the other.
#include "mapsLayout.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace mapstest {

namespace {

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    // An all-blank string has to leave here, since substr with a start of npos would throw
    // std::out_of_range.
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool allDigits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// `name` or "name" with only name characters inside; empty when not.
std::string unquote(const std::string& cell)
{
    // The shortest accepted cell has three characters. A lone quote mark, whose front and back are
    // the same character, and an empty pair of quotes are both refused.
    if (cell.size() < 3 || cell.front() != cell.back() || (cell.front() != '`' && cell.front() != '"'))
        return "";
    const std::string inner = cell.substr(1, cell.size() - 2);
    for (char c : inner)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.'))
            return "";
    return inner;
}

std::vector<std::string> cellsOf(const std::string& line)
{
    std::vector<std::string> cells;
    // The caller hands in a trimmed line that begins with '|'. The last character is cut whatever
    // it is. For a lone "|" the length wraps round, substr clamps it, and no cells come out.
    const std::string inner = line.substr(1, line.size() - 2);
    std::stringstream ss(inner);
    std::string cell;
    while (std::getline(ss, cell, '|'))
        cells.push_back(trim(cell));
    // getline yields nothing after a final delimiter, so an empty last cell is put back by hand:
    // "| a ||" is cut to " a |" and gives the two cells "a" and "".
    if (!inner.empty() && inner.back() == '|')
        cells.push_back("");
    return cells;
}

bool isSeparator(const std::vector<std::string>& cells)
{
    // The test for empty is needed because find_first_not_of finds nothing in an empty string
    // either, so a row of blank cells would pass for the dashes under a header.
    for (const std::string& c : cells)
        if (c.empty() || c.find_first_not_of(":-") != std::string::npos)
            return false;
    return true;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Adds a row unless the name has one already; the same name with another
// place fails the test.
void addRow(std::vector<LayoutRow>& rows, const LayoutRow& r, const std::string& where)
{
    for (const LayoutRow& o : rows) {
        if (o.name != r.name)
            continue;
        EXPECT_EQ(expectedId(o), expectedId(r)) << where << ": " << r.name << " given twice";
        return;
    }
    rows.push_back(r);
}

Layout readLayoutAt(const std::string& ref, int depth)
{
    Layout out;
    const std::string path = std::string(KELM_ACCESSMAP_LAYOUT_DIR) + "/" + ref + ".md";
    // The outermost call has depth 0, so nine nested levels are read and the tenth is refused.
    // ADD_FAILURE does not stop the test; returning the empty layout is what ends the recursion.
    if (depth > 8) {
        ADD_FAILURE() << path << ": layouts take each other in a circle";
        return out;
    }
    std::ifstream in(path);
    if (!in.good()) {
        ADD_FAILURE() << path << ": cannot be read";
        return out;
    }
    // Taken rows wait here until the whole file is read. That lets a "Leaves out" line act on them
    // wherever it stands, and never on the file's own rows.
    std::vector<LayoutRow> taken;
    std::vector<std::string> takenLeftOut, leaves;
    enum class Table { None, Rows, Ids } table = Table::None;
    std::size_t columns = 0, keyCol = 0, idCol = 0;
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        const std::string where = path + ":" + std::to_string(no);
        const std::string text = trim(line);
        if (text.empty() || text.front() != '|') {
            table = Table::None;
            if (startsWith(text, "Takes: ")) {
                const Layout other = readLayoutAt(text.substr(7), depth + 1);
                for (const LayoutRow& r : other.rows)
                    addRow(taken, r, where);
                takenLeftOut.insert(takenLeftOut.end(), other.leftOut.begin(), other.leftOut.end());
            } else if (startsWith(text, "Leaves out: ")) {
                leaves.push_back(unquote(text.substr(12)));
                EXPECT_FALSE(leaves.back().empty()) << where;
            } else if (startsWith(text, "Left out: ")) {
                out.leftOut.push_back(unquote(text.substr(10)));
                EXPECT_FALSE(out.leftOut.back().empty()) << where;
            }
            continue;
        }
        const std::vector<std::string> cells = cellsOf(text);
        if (table == Table::None) {
            std::vector<std::string> h;
            for (const std::string& c : cells)
                h.push_back(lower(c));
            const bool rowHeader = h.size() >= 6 && h[0] == "page" && h[1] == "byte" &&
                                   (h[2] == "length" || h[2] == "bytes") && h[3] == "bit" &&
                                   h[4] == "bits" && (h[5] == "parameter" || h[5] == "parameter name");
            table = rowHeader ? Table::Rows : Table::Ids;
            columns = h.size();
            keyCol = idCol = h.size();
            for (std::size_t i = 0; i < h.size(); ++i) {
                if (h[i] == "key")
                    keyCol = i;
                if (h[i] == "access id")
                    idCol = i;
            }
            if (!rowHeader && (keyCol == h.size() || idCol == h.size())) {
                ADD_FAILURE() << where << ": a table that makes no rows";
                table = Table::None;
            }
            continue;
        }
        if (isSeparator(cells))
            continue;
        if (cells.size() != columns) {
            ADD_FAILURE() << where << ": bad line " << line;
            continue;
        }
        LayoutRow r{};
        if (table == Table::Rows) {
            unsigned* nums[] = {&r.page, &r.byte, &r.length, &r.bit, &r.bits};
            bool ok = true;
            for (int i = 0; i < 5 && ok; ++i) {
                // Limiting a cell to three digits, with no sign and no empty text, means stoul
                // below can neither throw nor overflow.
                ok = allDigits(cells[i]) && cells[i].size() <= 3;
                if (ok)
                    *nums[i] = static_cast<unsigned>(std::stoul(cells[i]));
            }
            r.name = unquote(cells[5]);
            if (!ok || r.name.empty()) {
                ADD_FAILURE() << where << ": bad line " << line;
                continue;
            }
        } else {
            r.name = unquote(cells[keyCol]);
            const std::string& id = cells[idCol];
            unsigned f[7];
            char tail = 0;
            // The eighth conversion takes the character right after the seventh number, which must
            // be the closing quote. With six numbers the count falls short; with eight, tail is a
            // space.
            const bool ok = id.size() >= 3 && id.front() == '"' && id.back() == '"' &&
                            std::sscanf(id.c_str() + 1, "%u %u %u %u %u %u %u%c", &f[0], &f[1], &f[2],
                                        &f[3], &f[4], &f[5], &f[6], &tail) == 8 &&
                            tail == '"' && f[0] == 3 && f[1] == 3;
            if (!ok || r.name.empty()) {
                ADD_FAILURE() << where << ": bad line " << line;
                continue;
            }
            r.page = f[2];
            r.byte = f[3];
            r.length = f[4];
            r.bit = f[5];
            r.bits = f[6];
            // %u also reads unpadded numbers, so "3 3 8 40 1 0 0" gets this far; written out again
            // the row gives "03 03 08 40 01 00 00", and the difference shows. The row is still
            // added, because EXPECT_EQ lets the test go on.
            EXPECT_EQ("\"" + expectedId(r) + "\"", id) << where << ": not in the written form";
        }
        addRow(out.rows, r, where);
    }
    for (const std::string& name : leaves) {
        // Each name must remove exactly one entry from the two lists together: of 34 entries
        // before, 33 must remain.
        const std::size_t before = taken.size() + takenLeftOut.size();
        for (auto it = taken.begin(); it != taken.end();)
            it = it->name == name ? taken.erase(it) : it + 1;
        for (auto it = takenLeftOut.begin(); it != takenLeftOut.end();)
            it = *it == name ? takenLeftOut.erase(it) : it + 1;
        EXPECT_EQ(before, taken.size() + takenLeftOut.size() + 1)
            << path << ": leaves out " << name << ", which is not taken";
    }
    // The file's own rows are already in out.rows and so stay in front. A taken row whose name is
    // there already is dropped, after addRow has compared the two IDs.
    for (const LayoutRow& r : taken)
        addRow(out.rows, r, path);
    for (const std::string& name : takenLeftOut)
        if (std::find(out.leftOut.begin(), out.leftOut.end(), name) == out.leftOut.end())
            out.leftOut.push_back(name);
    for (const std::string& name : out.leftOut)
        for (const LayoutRow& r : out.rows)
            EXPECT_NE(r.name, name) << path << ": " << name << " is left out but has a row";
    return out;
}

}  // namespace

Layout readLayout(const std::string& ref) { return readLayoutAt(ref, 0); }

std::string expectedId(const LayoutRow& r)
{
    char buf[64];
    // The width pads short numbers but never cuts long ones: page 100, byte 0, length 1, bit 2 and
    // 2 bits give "03 03 100 00 01 02 02".
    std::snprintf(buf, sizeof buf, "%02u %02u %02u %02u %02u %02u %02u", 3u, 3u, r.page, r.byte,
                  r.length, r.bit, r.bits);
    return buf;
}

bool isCatalogueName(const std::string& name)
{
    // Filled once, on the first call, and kept until the program ends. If the file cannot be
    // opened the set stays empty and every name is answered with false.
    static const std::set<std::string> names = [] {
        std::set<std::string> s;
        std::ifstream in(KELM_CONFIG_NAMES_FILE);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty())
                s.insert(line);
        return s;
    }();
    return names.count(name) != 0;
}

}  // namespace mapstest
