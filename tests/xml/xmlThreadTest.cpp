// Documents on different threads keep their searches apart.
#include <atomic>
#include <thread>

#include "joiningThread.h"
#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

// Returns the first attribute with this name, or "-" when there is none, a value that matches none
// of the tags in the test files, so a missing attribute counts as a wrong answer.
std::wstring attr(const _KELM_XML_TREEITEM* e, const std::wstring& name) {
    for (const _KELM_XML_ATTRIBUTE* a : e->aTagAttribs) {
        if (a->sAttribName == name) return a->sAttribValue;
    }
    return L"-";
}

// Reads one file many times with windowed and level searches; counts the
// answers that are not the file's own.
int readOften(const std::string& path, const std::wstring& tag, int rounds) {
    int wrong = 0;
    for (int i = 0; i < rounds; ++i) {
        Doc doc;
        // The -1 differs from 0 just as a wrong count does, so a failed open or read also fails
        // the test.
        if (doc.OpenDoc(path.c_str(), "r", false) != 0 || doc.ReadDoc() != 0) return -1;
        doc.CloseDoc();
        // The second search has to stay inside the block found by the first. Both blocks hold a
        // CFG0, so an answer of E0 means the window was lost and the EEPROM block was read.
        Item block(doc.FindTag(L"data-array", L"name", L"Reader RAM-Parameter", false, true));
        Item page(doc.FindTag(L"CFG0", true, false, false));
        if (!block || !page || attr(page.get(), L"b0") != tag) ++wrong;
        // Level searches go on from the previous hit: the repeated data-array search steps from
        // the EEPROM block to the RAM block, and CFG0 is then looked for one level deeper.
        Item root(doc.FindTag(L"ARVO", 0u, false));
        Item header(doc.FindTag(L"file-header", 1u, true));
        Item array(doc.FindTag(L"data-array", 1u, true));
        Item array2(doc.FindTag(L"data-array", 1u, true));
        Item cfg(doc.FindTag(L"CFG0", 2u, true));
        if (!cfg || attr(cfg.get(), L"b0") != tag) ++wrong;
    }
    return wrong;
}

}  // namespace

TEST(XmlThreads, ReadersOnTwoThreadsDoNotMeet) {
    TempDir dir;
    const std::string a = dir.file("a.xml");
    const std::string b = dir.file("b.xml");
    // The two files put their blocks at different places.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<ARVO>\n<file-header>\n"
        "<document-type>Reader Configuration File</document-type>\n</file-header>\n";
    writeFile(a, head + "<data-array name=\"Reader EEPROM-Parameter\">\n<CFG0 b0=\"E0\"/>\n</data-array>\n"
                        "<data-array name=\"Reader RAM-Parameter\">\n<CFG0 b0=\"AA\"/>\n</data-array>\n</ARVO>\n");
    // The comment moves the blocks of b about 3000 characters back, so a position leaking between
    // the threads would point to the wrong place.
    writeFile(b, head + "<!--" + std::string(3000, '-') + "->\n"
                        "<data-array name=\"Reader EEPROM-Parameter\">\n<CFG1 b0=\"E1\"/><CFG0 b0=\"E0\"/>\n</data-array>\n"
                        "<data-array name=\"Reader RAM-Parameter\">\n<CFG0 b0=\"BB\"/>\n</data-array>\n</ARVO>\n");
    std::atomic<int> wrongA{0}, wrongB{0};
    testsupport::JoiningThread ta([&] { wrongA = readOften(a, L"AA", 300); });
    testsupport::JoiningThread tb([&] { wrongB = readOften(b, L"BB", 300); });
    // Both threads must end before the counts are read, and before the paths they hold by
    // reference go away.
    ta.join();
    tb.join();
    EXPECT_EQ(0, wrongA.load());
    EXPECT_EQ(0, wrongB.load());
}
