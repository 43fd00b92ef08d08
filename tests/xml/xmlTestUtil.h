// Helpers of the XML layer tests: a document class that shows its protected
// state, temporary folders, files, and the outside reference programs.
#ifndef KELM_XML_TEST_UTIL_H
#define KELM_XML_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "KELM_XmlBase.h"
#include "xmlWideText.h"

namespace xmltest {

// The document with its protected fields in reach.
class Doc : public KELM_XMLBase {
public:
    std::wstring& text() { return m_sDocText; }
    std::wstring& comment() { return m_sHeaderComment; }
    const std::wstring& xmlVersion() const { return m_sXmlVersion; }
    const std::wstring& encoding() const { return m_sEncoding; }
    const std::wstring& standalone() const { return m_sStandalone; }
    const std::wstring& docType() const { return m_sDocType; }
    const std::wstring& docVersion() const { return m_sDocVersion; }
    std::size_t rootCount() const { return m_aRootItems.size(); }
};

using xmltext::Item;

using xmltext::N;
using xmltext::W;

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/kelm-xml-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        path_ = p != nullptr ? p : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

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

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs a shell command, feeding it input, and collects its standard output.
inline RunResult run(const std::string& command, const std::string& input = "") {
    RunResult r;
    char tmpl[] = "/tmp/kelm-xml-in-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) return r;
    ::close(fd);
    writeFile(tmpl, input);
    FILE* p = ::popen((command + " < '" + tmpl + "'").c_str(), "r");
    if (p != nullptr) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        const int st = ::pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    ::unlink(tmpl);
    return r;
}

// xmllint's verdict on a file: 0 when it is well-formed.
inline int xmllint(const std::string& path) { return run("xmllint --noout '" + path + "' 2>&1").status; }

// Writes a document of one element r holding value to path, with doc
// opened, written and closed; the first code that is not 0.
inline int writeValue(Doc& doc, const std::string& path, const std::wstring& value) {
    int rc = doc.OpenDoc(path.c_str(), "w", false);
    if (rc != 0) return rc;
    _KELM_XML_TREEITEM* r = doc.BuildTag(L"r", false, false);
    doc.AddTagValue(r, value);
    doc.AddTagItem(nullptr, r);
    rc = doc.WriteDoc();
    doc.CloseDoc();
    return rc;
}

inline std::string python() { return KELM_TEST_PYTHON; }
inline std::string etreeScript() { return KELM_XML_TEST_DIR "/etree_ref.py"; }
inline std::string dataFile(const std::string& name) { return KELM_XML_TEST_DIR "/data/" + name; }

}  // namespace xmltest

#endif
