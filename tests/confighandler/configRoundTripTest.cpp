// Every text a save of the parameter model accepts loads back the same, or
// the save fails: ASCII set values through the administration facade and
// through the set itself, meta descriptions and value names, and set and
// meta files cut off inside an entry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "ChBase.h"
#include "ConfigAdmin.h"
#include "ConfigParam.h"
#include "ConfigSetAscii.h"
#include "fileSizeLimit.h"
#include "tempFolder.h"

using namespace KELM::ConfigHandler;

namespace {

const char* const kMeta =
    "[HEADER]\nReaderType=398\n"
    "[B.Name]\ntype=AsciiString\nmaxsize=40\ndefault=start\n"
    "[Rf.Power]\ntype=UInt\nmin=0\nmax=100\ndefault=10\ndescription=\"Output power\"\n"
    "[Rf.Region]\ntype=Selector\nvalue_0=EU\nvalue_1=US\ndefault=0\n";

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string nameValue(const ChBase& box) {
    std::string text = "<none>";
    box.parameterAsciiString("B.Name")->valueToString(text);
    return text;
}

// An ASCII-string value saved to a set file by one container and loaded by
// another that holds a different value: it comes back unchanged, or the
// save fails and names the parameter (the other values are still written).
TEST(AsciiSetRoundTrip, EveryValueLoadsBackOrTheSaveFails) {
    const struct {
        const char* text;
        bool carried;
    } cases[] = {
        {"", true},           {" ", true},          {"a b", true},        {"  lead", true},
        {"trail  ", true},    {"x=y", true},        {"=", true},          {"]", true},
        {"a]b[", false},      {"x[1]", false},      {"say \"hi\"", false}, {"\"", false},
        {"'q' \\ ~!@#$%^&*()_+{}|:<>?,./`", true},
    };
    testsupport::TempFolder dir("kelm-cfg-roundtrip");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text [") + c.text + "]");
        ChBase box;
        ConfigAdmin admin(&box);
        admin.setMeta(kMeta);
        ASSERT_TRUE(box.parameter("B.Name")->valueFromString(c.text, false));
        ASSERT_TRUE(box.parameter("Rf.Power")->valueFromString("42", false));
        const std::string file = dir.file("set.cfg");
        ::unlink(file.c_str());
        EXPECT_EQ(c.carried, admin.saveConfigAscii(file, ConfigParam::FlagStandard));
        EXPECT_EQ(c.carried ? "" : "B.Name", admin.parameterError());

        ChBase other;
        ConfigAdmin otherAdmin(&other);
        otherAdmin.setMeta(kMeta);
        ASSERT_TRUE(other.parameter("B.Name")->valueFromString("held", false));
        ASSERT_TRUE(otherAdmin.loadConfigAscii(file)) << otherAdmin.parameterError();
        EXPECT_EQ(c.carried ? c.text : "held", nameValue(other));
        std::string power;
        other.parameter("Rf.Power")->valueToString(power);
        EXPECT_EQ("42", power) << "the other values are written all the same";
    }
}

// Any text the set itself holds: saved and loaded unchanged, or refused with
// the file left as it was.
TEST(AsciiSetRoundTrip, SetTextsLoadBackOrTheSaveFails) {
    const struct {
        std::string name, value;
        bool carried;
    } cases[] = {
        {"A", "", true},
        {"A", "\n", true},
        {"A", "\r\n", true},
        {"A", "\t x \t", true},
        {"A", "line1\nline2", true},
        {"A", "a=b=c", true},
        {"A", "\xC3\xA4\xE2\x80\xA8", true},
        {"A", "x[1]", false},
        {"A", "q\"", false},
        {"A", std::string("a\0b", 3), false},
        {"A B", "1", false},
        {"A=B", "1", false},
        {"[A]", "1", false},
        {"\"A\"", "1", false},
        {"", "1", false},
        {"A]", "1", true},
    };
    testsupport::TempFolder dir("kelm-cfg-roundtrip");
    const std::string file = dir.file("set.cfg");
    writeText(file, "old");
    for (const auto& c : cases) {
        SCOPED_TRACE("name [" + c.name + "] value [" + c.value + "]");
        ConfigSetAscii set;
        set.insertParam(c.name, c.value);
        set.insertParam("Z", "last");
        EXPECT_EQ(c.carried, ConfigSetAscii::canCarry(c.name, c.value));
        const std::string before = fileText(file);
        ASSERT_EQ(c.carried, set.saveParameter(file));
        if (!c.carried) {
            EXPECT_EQ(before, fileText(file));
            continue;
        }
        ConfigSetAscii back;
        ASSERT_TRUE(back.loadParameter(file));
        std::string value = "absent";
        EXPECT_TRUE(back.findParam(c.name, value));
        EXPECT_EQ(c.value, value);
        EXPECT_EQ("last", back.findParam("Z"));
        EXPECT_EQ("", back.damagedParam());
    }
}

// A set file cut off anywhere in the entry B.Name="hello world": a cut
// name (no '=') or a cut quoted value is not taken, the load fails and
// names what the file holds of the name; an empty value present ("B.Name=")
// and the whole entry load.
TEST(AsciiSetRoundTrip, FileCutInAnEntryIsRefused) {
    testsupport::TempFolder dir("kelm-cfg-roundtrip");
    const std::string head = "[HEADER]\nReaderType=398\n\n[PARAMETER]\n\tRf.Power=42\n\t";
    const std::string entry = "B.Name=\"hello world\"\n";
    const size_t equals = entry.find('=');
    for (size_t cut = 1; cut <= entry.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " characters");
        const std::string kept = entry.substr(0, cut);
        const bool inName = cut <= equals;
        const bool emptyValue = cut == equals + 1;
        const bool whole = cut >= entry.size() - 1;
        const bool loads = emptyValue || whole;
        const std::string file = dir.file("cut.cfg");
        writeText(file, head + kept);
        ChBase box;
        ConfigAdmin admin(&box);
        admin.setMeta(kMeta);
        EXPECT_EQ(loads, admin.loadConfigAscii(file));
        EXPECT_EQ(loads ? "" : inName ? kept : "B.Name", admin.parameterError());
        EXPECT_EQ(whole ? "hello world" : emptyValue ? "" : "start", nameValue(box));
        std::string power;
        box.parameter("Rf.Power")->valueToString(power);
        EXPECT_EQ("42", power) << "the entries before the cut are taken";
    }
    // A line without '=' amid whole entries is no value either.
    ConfigSetAscii set;
    set.fromString("[PARAMETER]\n\tA=1\n\tB.Name\n\tC=3\n");
    EXPECT_EQ("B.Name", set.damagedParam());
    std::string text;
    EXPECT_FALSE(set.findParam("B.Name", text));
    EXPECT_EQ("3", set.findParam("C"));
    // A quote left open before the next section is cut off the same way.
    set.fromString("[PARAMETER]\n\tB.Name=\"open\n\tRf.Power=1\n[OTHER]\n");
    EXPECT_EQ("B.Name", set.damagedParam());
    EXPECT_FALSE(set.findParam("B.Name", text));
    EXPECT_FALSE(set.findParam("Rf.Power", text)) << "inside the open quote";
}

// A meta description or value name saved and loaded into a new container:
// unchanged, or saveMeta fails and leaves the file alone.
TEST(MetaRoundTrip, DescriptionsAndValueNamesLoadBackOrTheSaveFails) {
    const struct {
        const char* text;
        bool carried;
    } cases[] = {
        {"", true},
        {"Output power in dBm", true},
        {"a=b; c", true},
        {"two\nlines", true},
        {"]", true},
        {"Output power [dBm]", false},
        {"EU [865 MHz]", false},
        {"the \"high\" setting", false},
    };
    testsupport::TempFolder dir("kelm-cfg-roundtrip");
    const std::string file = dir.file("model.meta");
    for (const auto& c : cases) {
        for (const bool valueName : {false, true}) {
            SCOPED_TRACE(std::string(valueName ? "value name [" : "description [") + c.text + "]");
            ChBase box;
            ConfigAdmin admin(&box);
            admin.setMeta(kMeta);
            if (valueName)
                box.parameterSelector("Rf.Region")->addValue(2, c.text);
            else
                box.parameter("Rf.Power")->description = c.text;
            writeText(file, "old");
            ASSERT_EQ(c.carried, admin.saveMeta(file));
            if (!c.carried) {
                EXPECT_EQ("old", fileText(file));
                continue;
            }
            ChBase back;
            ConfigAdmin backAdmin(&back);
            ASSERT_TRUE(backAdmin.loadMeta(file));
            EXPECT_EQ(admin.getMeta(), backAdmin.getMeta());
            ASSERT_EQ(3u, back.parameterCount());
            ASSERT_NE(nullptr, back.parameter("Rf.Power"));
            if (valueName) {
                ConfigParamSelector* region = back.parameterSelector("Rf.Region");
                ASSERT_NE(nullptr, region);
                EXPECT_TRUE(region->setValue(2));
            } else {
                EXPECT_EQ(c.text, back.parameter("Rf.Power")->description);
            }
        }
    }
    // A name the meta text cannot hold as a section name fails the save.
    for (const char* name : {"HEADER", "a[1]", "a]b"}) {
        SCOPED_TRACE(name);
        ChBase box;
        ConfigAdmin admin(&box);
        admin.setMeta(kMeta);
        box.newParameterBool(name);
        EXPECT_FALSE(admin.saveMeta(file));
    }
}

// A meta text cut off anywhere in the item description="Output power": a
// cut key (no '=') or a cut quoted value is not taken and is a meta error
// of the parameter; an empty value present and the whole item are taken.
TEST(MetaRoundTrip, TextCutInAnItemIsAMetaError) {
    const std::string head = "[Rf.Power]\ntype=UInt\nmax=100\ndefault=10\n";
    const std::string item = "description=\"Output power\"\n";
    const size_t equals = item.find('=');
    // The meta errors of the whole text (keys that this short text lacks).
    ChBase whole;
    whole.setMetaToParam(head + item);
    ASSERT_NE(nullptr, whole.parameter("Rf.Power"));
    const std::string base = whole.parameter("Rf.Power")->metaError;
    for (size_t cut = 1; cut <= item.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " characters");
        const bool inName = cut <= equals;
        const bool taken = cut == equals + 1 || cut >= item.size() - 1;
        ChBase box;
        box.setMetaToParam(head + item.substr(0, cut));
        ASSERT_NE(nullptr, box.parameter("Rf.Power"));
        EXPECT_EQ(cut >= item.size() - 1 ? "Output power" : "", box.parameter("Rf.Power")->description);
        const std::string named = inName ? item.substr(0, cut) : "description";
        EXPECT_EQ(taken ? base : (base.empty() ? named : base + ":" + named), box.parameter("Rf.Power")->metaError);
    }
}

// A set saved through a symbolic link to a shared file writes that file and
// keeps it private; the link stays a link.
TEST(AsciiSetRoundTrip, SaveThroughALinkWritesTheLinkedFile) {
    testsupport::TempFolder dir("kelm-cfg-roundtrip");
    const std::string shared = dir.file("shared.cfg");
    const std::string link = dir.file("link.cfg");
    writeText(shared, "old");
    ASSERT_EQ(0, ::chmod(shared.c_str(), 0600));
    ASSERT_EQ(0, ::symlink("shared.cfg", link.c_str()));
    ConfigSetAscii set;
    set.insertParam("B.Name", "new value");
    ASSERT_TRUE(set.saveParameter(link));
    struct stat st {};
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, ::stat(shared.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    ConfigSetAscii back;
    ASSERT_TRUE(back.loadParameter(shared));
    EXPECT_EQ("new value", back.findParam("B.Name"));
}

// A set or meta file save that the file size limit stops part way: false,
// the old file whole and nothing left behind, replaced or written in place.
TEST(SettingsFileSave, AFailedWriteKeepsTheOldFile) {
    const std::string big(20000, 'x');
    const struct {
        const char* label;
        std::function<bool(const std::string&)> save;
    } writers[] = {
        {"set file",
         [&](const std::string& path) {
             ConfigSetAscii set;
             set.insertParam("B.Name", big);
             return set.saveParameter(path);
         }},
        {"meta file",
         [&](const std::string& path) {
             ChBase box;
             ConfigAdmin admin(&box);
             admin.setMeta(kMeta);
             box.parameter("Rf.Power")->description = big;
             return admin.saveMeta(path);
         }},
    };
    for (const auto& w : writers) {
        for (const bool hardLinked : {false, true}) {
            SCOPED_TRACE(std::string(w.label) + (hardLinked ? ", hard-linked" : ""));
            testsupport::TempFolder dir("kelm-cfg-roundtrip");
            const std::string path = dir.file("saved");
            writeText(path, "old");
            if (hardLinked) {
                ASSERT_EQ(0, ::link(path.c_str(), dir.file("other").c_str()));
            }
            const std::set<std::string> before = testsupport::folderEntries(dir.path());
            const std::string failed = testsupport::withFileSizeLimit(8192, [&]() -> std::string {
                return w.save(path) ? "a save past the limit succeeded" : "";
            });
            EXPECT_EQ("", failed);
            EXPECT_EQ("old", fileText(path));
            EXPECT_EQ(before, testsupport::folderEntries(dir.path())) << "no temporary file is left behind";
        }
    }
}

}  // namespace
