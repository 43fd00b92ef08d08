// The application's items of the reader configuration file (program name,
// program version, comment) load back as they were saved, or the save fails
// and the file stays as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "IntRdrBase.h"
#include "KelmCustomXmlData.h"
#include "tempFolder.h"

using KELM::CustomXmlData;
using KELM::Internal::ReaderBase;

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ConfigFileItems, EveryItemLoadsBackOrTheSaveFails) {
    const struct {
        const char* label;
        std::string text;
        bool saved;
    } cases[] = {
        {"line feed", "\n", true},
        {"cr lf", "\r\n", true},
        {"carriage return", "\r", true},
        {"blanks around a line feed", "  \n  ", true},
        {"tabs around a line feed", "\t\n\t", true},
        {"two line feeds", "\n\n", true},
        {"blank", " ", true},
        {"report of lines", "line1\nline2\n", true},
        {"markup and references", "<a> &amp; ]]> \"q\" 'a'", true},
        {"byte order mark", "\xEF\xBB\xBFx", true},
        {"line separator", "a\xE2\x80\xA8" "b", true},
        {"outside the basic plane", "\xF0\x9F\x98\x80", true},
        {"long", std::string(300, 'x'), true},
        {"no UTF-8", "a\xFF", false},
        {"control character", "a\x01", false},
        {"zero byte", std::string("a\0b", 3), false},
    };
    testsupport::TempFolder dir("kelm-cfgitems");
    const std::string path = dir.file("reader.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ReaderBase writer(KELM::BiDirectional);
        ASSERT_EQ(0, writer.setReaderType(86));
        CustomXmlData saved;
        saved.appName = c.text;
        saved.appVersion = c.text + "v";
        saved.comment = "c" + c.text;
        std::ofstream(path, std::ios::binary) << "old";
        const int rc = writer.serializeToFile(path, saved);
        if (!c.saved) {
            EXPECT_NE(0, rc);
            EXPECT_EQ("old", fileText(path)) << "a refused save leaves the file";
            continue;
        }
        ASSERT_EQ(0, rc);
        ReaderBase reader(KELM::BiDirectional);
        CustomXmlData back;
        back.appName = back.appVersion = back.comment = "held";
        ASSERT_EQ(0, reader.deserializeFromFile(path, back));
        EXPECT_EQ(saved.appName, back.appName);
        EXPECT_EQ(saved.appVersion, back.appVersion);
        EXPECT_EQ(saved.comment, back.comment);
    }
}

}  // namespace
