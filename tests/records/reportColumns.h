// Column check of the records' text reports: in a padded line the label is
// followed by dots up to a fixed column, where the value starts.
#ifndef KELM_REPORT_COLUMNS_H
#define KELM_REPORT_COLUMNS_H

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace recordtest {

// Column at which the value of a padded line starts: the end of the run of
// dots behind the line's first ':' (the tab counts as one column); npos for
// a line without such a run.
inline size_t valueColumn(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon + 1 >= line.size() || line[colon + 1] != '.') return std::string::npos;
    size_t end = colon + 1;
    while (end < line.size() && line[end] == '.') ++end;
    return end;
}

// Every padded line of report whose value does not start at one of columns.
inline std::vector<std::string> misalignedLines(const std::string& report, const std::set<size_t>& columns) {
    std::vector<std::string> bad;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        const size_t column = valueColumn(line);
        if (column != std::string::npos && columns.count(column) == 0) bad.push_back(line);
    }
    return bad;
}

}  // namespace recordtest

#endif
