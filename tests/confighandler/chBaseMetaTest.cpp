/*
 * Checks how a ChBase turns a meta text into parameters and back again. Each test passes section
 * text to setMetaToParam and reads the outcome through the list, the typed lookups, the header and
 * getMetaError. A typed lookup gives null for another class, so it doubles as the check of a
 * parameter's type. A container carries its mode and its parameters from one text to the next, so
 * texts that must not affect each other go to separate containers.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ChBase.h"
#include "ConfigParam.h"
#include "ConfigSetAscii.h"
#include "ConfigSetBinary.h"

using namespace KELM::ConfigHandler;

namespace {

std::vector<std::string> listNames(const ChBase& box) {
    std::vector<std::string> out;
    for (unsigned int i = 0; i < box.parameterCount(); ++i) out.push_back(box.parameter(i)->name);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building parameters from a meta text

TEST(ChBaseMeta, ParametersStandInNameOrderAndAreWrittenOnce) {
    ChBase box;
    box.setMetaToParam(
        "[HEADER]\nReaderType=398\n"
        "[zeta]\ntype=Selector\nmemloc=P0B0S1\nvalue_1=One\ndefault=1\n"
        "[alpha]\ntype=Selector\nmemloc=P0B1S1\nvalue_2=Two\ndefault=2\n");
    EXPECT_EQ(listNames(box), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_EQ(box.header()->readerType, 398u);
    EXPECT_NE(box.parameterSelector("zeta"), nullptr);
    EXPECT_EQ(box.parameterFlags("zeta"), nullptr);
    EXPECT_EQ(box.getMetaError(), "");

    // A second parameter under a taken name is listed but not written.
    box.newParameterSelector("alpha");
    EXPECT_EQ(box.parameterCount(), 3u);
    const std::string meta = box.getMetaFromParam();
    EXPECT_LT(meta.find("[alpha]"), meta.find("[zeta]"));
    // The second search starts one character past the first hit, so it finds the section only if
    // it was written twice.
    EXPECT_EQ(meta.find("[alpha]", meta.find("[alpha]") + 1), std::string::npos);
}

TEST(ChBaseMeta, SectionsWithoutAClassCreateNothingAndRecordNothing) {
    ChBase box;
    box.setMetaToParam("[noType]\nmemloc=P0B0S1\n[unknown]\ntype=Float\n[none]\ntype=None\n");
    EXPECT_EQ(box.parameterCount(), 0u);
    EXPECT_EQ(box.getMetaError(), "");
    EXPECT_EQ(box.newParameter(ConfigParam::TypeNone, "x"), nullptr);
    // 3 is a type number without a class behind it. Like TypeNone it gives null and adds nothing
    // to the list.
    EXPECT_EQ(box.newParameter(3, "x"), nullptr);
    EXPECT_EQ(box.parameterCount(), 0u);
}

TEST(ChBaseMeta, ReplaceModeStartsAfreshMergeModeKeepsAndRereads) {
    const std::string first =
        "[HEADER]\nReaderType=5\n"
        "[A.sel]\ntype=Selector\nmemloc=P0B0S1\nvalue_1=One\ndefault=1\n"
        "[A.arr]\ntype=ByteArray\nmemloc=P0B1S2\ndefault=0102\n";
    // This text has no header. A.sel keeps its type but gets default 2, while A.arr turns from
    // ByteArray into Flags with a default that would leave a meta error if it were read.
    const std::string second =
        "[B.new]\ntype=Flags\nmemloc=P0B3S1\nvalue_0=Bit\ndefault=1\n"
        "[A.sel]\ntype=Selector\nmemloc=P0B0S1\nvalue_1=One\nvalue_2=Two\ndefault=2\n"
        "[A.arr]\ntype=Flags\nmemloc=P0B1S1\ndefault=bogus\n";

    ChBase replace;
    replace.setMetaToParam(first);
    replace.setMetaToParam(second);
    EXPECT_EQ(listNames(replace), (std::vector<std::string>{"A.arr", "A.sel", "B.new"}));
    EXPECT_NE(replace.parameterFlags("A.arr"), nullptr) << "the first text's parameters are gone";
    EXPECT_EQ(replace.header()->readerType, 0u) << "no header section gives the defaults";

    ChBase merge;
    // This call is the only difference in setup from the container above, and it switches to merge
    // mode. The 9 itself does not survive the next text.
    merge.setHeader("ReaderType=9");
    merge.setMetaToParam(first);
    ConfigParamByteArray* arr = merge.parameterByteArray("A.arr");
    ASSERT_NE(arr, nullptr);
    // The value differs from the default 0102, so a parameter that was rebuilt or reset would
    // show.
    ASSERT_TRUE(arr->valueFromString("0A0B", false));
    merge.setMetaToParam(second);
    EXPECT_EQ(listNames(merge), (std::vector<std::string>{"A.arr", "A.sel", "B.new"}));
    EXPECT_EQ(merge.parameterByteArray("A.arr"), arr) << "another type leaves the parameter alone";
    std::string text;
    ASSERT_TRUE(arr->valueToString(text));
    EXPECT_EQ(text, "0A0B");
    EXPECT_EQ(arr->metaError, "");
    EXPECT_EQ(merge.parameterSelector("A.sel")->value, 2u) << "the same type is read again";
    EXPECT_EQ(merge.header()->readerType, 0u) << "the header is read on every text";
}

TEST(ChBaseMeta, MetaErrorsNamePerParameterTheRejectedKeys) {
    ChBase box;
    box.setMetaToParam(
        "[b.arr]\ntype=ByteArray\nmemloc=P0B0b0s3\nsize=0\n"
        "[a.sel]\ntype=Selector\nmemloc=P0B0S1\nvalue_1=One\ndefault=1\n"
        "[c.sel]\ntype=Selector\nmemloc=P0B0S1\nvalue_1=One\ndefault=4\n");
    // Only sections with rejected keys appear, so a.sel is absent. Keys are joined by a colon, as
    // in memloc:size, and c.sel is listed because its default 4 is not among its values.
    EXPECT_EQ(box.getMetaError(), "b.arr\n\tmemloc:size\nc.sel\n\tdefault\n");
}
