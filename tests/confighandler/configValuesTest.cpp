// Unsigned numbers in texts: a minus sign makes no unsigned number, and a
// number at the start of a longer text is none either. Were they read the
// way sscanf reads "%u", they would become another value, often one that
// passes every check of the parameter (-4294967196 is 100, 12abc 12). A value
// given that way is refused as any other bad text is, from the application
// and from a hand-edited set file, which names it in the parameter errors,
// and the parameter keeps its value.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ChBase.h"
#include "ConfigAdmin.h"
#include "ConfigParam.h"
#include "tempFolder.h"

using namespace KELM::ConfigHandler;

namespace {

const char* const kMeta =
    "[HEADER]\nReaderType=398\nConfigLayoutId=7\nConfigCustomLayoutId=3\nConfigVersion=1.2\n"
    "[Dev.Level]\ntype=UInt\nmemloc=P0B0S2\nmin=0\nmax=1000\ndefault=7\n"
    "[Dev.Mode]\ntype=Selector\nmemloc=P0B2S1\nvalue_0=Off\nvalue_1=On\nvalue_2=Auto\ndefault=2\n"
    "[Dev.Opts]\ntype=Flags\nmemloc=P0B3S4\nvalue_0=A\nvalue_3=B\nvalue_31=C\ndefault=8\n";

// A text and the parameter it is given to. Every text here would wrap into a
// value the parameter accepts; "abc" is the bad text the others must match.
struct BadText {
    const char* param;
    const char* text;
};
const BadText kBadTexts[] = {
    {"Dev.Level", "abc"},
    {"Dev.Level", "-4294967196"},  // 100
    {"Dev.Level", "-0"},
    {"Dev.Level", "  -4294967295"},  // 1
    {"Dev.Level", "0x-FFFFFF9C"},   // 100
    {"Dev.Mode", "-4294967295"},    // selector 1
    {"Dev.Opts", "-2147483647"},    // flags 0 and 31
    {"Dev.Opts", "-4294967287"},    // flags 0 and 3
    {"Dev.Level", "12abc"},         // 12
    {"Dev.Level", "1e3"},           // 1
    {"Dev.Level", "3.5"},           // 3
    {"Dev.Level", "0x1G"},          // 1
    {"Dev.Level", "100%"},          // 100
    {"Dev.Level", "+250"},          // 250
    {"Dev.Mode", "1st"},            // selector 1
    {"Dev.Opts", "9;1"},            // flags 0 and 3
};

std::string textOf(const ChBase& box, const std::string& name) {
    std::string text = "<no text>";
    box.parameter(name)->valueToString(text);
    return text;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct ValuesFixture : ::testing::Test {
    ChBase box;
    ConfigAdmin admin{&box};
    testsupport::TempFolder dir{"kelm-cfgvalues"};
    void SetUp() override {
        admin.setMeta(kMeta);
        ASSERT_EQ(admin.metaError(), "");
    }
};

}  // namespace

TEST_F(ValuesFixture, TextThatIsNoWholeNumberIsRefusedAndTheValueStays) {
    for (const BadText& c : kBadTexts) {
        SCOPED_TRACE(std::string(c.param) + " = " + c.text);
        ConfigParam* p = box.parameter(c.param);
        ASSERT_NE(p, nullptr);
        const std::string before = textOf(box, c.param);
        p->resetChangeMarker();
        EXPECT_FALSE(p->valueFromString(c.text, true));
        EXPECT_FALSE(p->valueFromString(c.text, false));
        EXPECT_EQ(textOf(box, c.param), before);
        EXPECT_FALSE(p->isValueChanged());
    }
    // Whole numbers are read, in both hexadecimal prefixes.
    ASSERT_TRUE(box.parameter("Dev.Level")->valueFromString("250", false));
    EXPECT_EQ(textOf(box, "Dev.Level"), "250");
    ASSERT_TRUE(box.parameter("Dev.Level")->valueFromString("0X1F", false));
    EXPECT_EQ(textOf(box, "Dev.Level"), "31");
    ASSERT_TRUE(box.parameter("Dev.Opts")->valueFromString("9", false));
    EXPECT_EQ(textOf(box, "Dev.Opts"), "9");
}

TEST_F(ValuesFixture, SetFileValueThatIsNoWholeNumberFailsTheLoadAndIsNamed) {
    ASSERT_TRUE(box.parameter("Dev.Level")->valueFromString("250", false));
    ASSERT_TRUE(box.parameter("Dev.Mode")->valueFromString("0", false));
    ASSERT_TRUE(box.parameter("Dev.Opts")->valueFromString("1", false));
    const std::string good = dir.file("good.cfg");
    ASSERT_TRUE(admin.saveConfigAscii(good, ConfigParam::FlagStandard));
    const std::string text = fileText(good);

    bool referenceLoaded = false;
    for (const BadText& c : kBadTexts) {
        SCOPED_TRACE(std::string(c.param) + " = " + c.text);
        // The file as a hand edit leaves it: one value replaced.
        const std::string key = std::string(c.param) + "=";
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        const size_t end = text.find('\n', at);
        std::string edited = text;
        edited.replace(at + key.size(), end - at - key.size(), c.text);
        const std::string file = dir.file("edited.cfg");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << edited;

        ChBase other;
        ConfigAdmin otherAdmin(&other);
        otherAdmin.setMeta(kMeta);
        const std::string before = textOf(other, c.param);
        const bool loaded = otherAdmin.loadConfigAscii(file);
        if (std::string(c.text) == "abc") referenceLoaded = loaded;
        EXPECT_EQ(loaded, referenceLoaded);
        EXPECT_EQ(otherAdmin.parameterError(), c.param);
        EXPECT_EQ(textOf(other, c.param), before);
        // The values around it are taken.
        for (const char* name : {"Dev.Level", "Dev.Mode", "Dev.Opts"}) {
            if (std::string(name) == c.param) continue;
            EXPECT_EQ(textOf(other, name), textOf(box, name)) << name;
        }
    }
}
