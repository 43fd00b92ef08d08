// Helpers of the XML update-file tests: a parser object without file body,
// files in a folder of the test's own, and the outside programs.
#ifndef KELM_XML_FILES_TEST_UTIL_H
#define KELM_XML_FILES_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "KELM_XmlParser_Base.h"
#include "tempFolder.h"
#include "xmlWideText.h"

namespace fwxmltest {

// The parser object with the file bodies left out: only the parts that the
// header and the tag routes use.
class Parser : public KELM_XmlParser_Base {
public:
    explicit Parser(int readerKind, uint32_t version = KELM_XML_DOC_VERSION_1)
        : KELM_XmlParser_Base(version, readerKind, 0) {}
    int SerializeIn(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return 0;
    }
    int SerializeIn(const std::string&, const std::string&, const std::string&, const std::string&, bool) override {
        return 0;
    }
    int SerializeOut(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return 0;
    }
    uint32_t CalcChecksum() override { return 0; }
};

using xmltext::Item;

using xmltext::N;
using xmltext::W;

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command; its exit status, and its standard output in out.
inline int run(const std::string& command, std::string* out = nullptr) {
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        if (out != nullptr) out->append(buf, n);
    }
    const int st = ::pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline std::string python() { return KELM_TEST_PYTHON; }

// xmllint's verdict on a file: 0 when it is well-formed.
inline int xmllint(const std::string& path, std::string* messages = nullptr) {
    return run("xmllint --noout '" + path + "' 2>&1", messages);
}

}  // namespace fwxmltest

#endif
