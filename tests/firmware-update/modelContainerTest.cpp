// The update-file model over update containers written by makeContainer.py
// from the documented layout, and the parts of the model that do not depend
// on the file form: extensions, lookups, image iteration and error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FwUpdateFile.h"
#include "ZkFwUpdateFileHandler.h"
#include "modelSupport.h"

using namespace fwmodeltest;
using KELM::Internal::FwUpdateControllerImage;
using KELM::Internal::FwUpdateFile;
using KELM::Internal::invalidControllerInfo;

namespace {

// The blobs makeContainer.py writes.
Bytes scriptImage0() {
    // Byte i is (i * 7 + 3) & 0xFF: 3, 10, 17 and so on, reaching 255 at i = 36 and wrapping to 6
    // at i = 37. Because 7 is odd, the pattern repeats only after 256 bytes, so a blob that is
    // shifted by a few bytes or cut short does not compare equal.
    Bytes b(1000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>((i * 7 + 3) & 0xFF);
    return b;
}

Bytes scriptImage1() {
    // The length 14 has to be given: 12 characters of text, the zero byte and 0xff. Without it the
    // string would end at the zero byte. Three copies make a blob of 42 bytes, which also shows
    // that a zero byte inside an image does not end it.
    const std::string chunk("second image\0\xff", 14);
    const std::string all = chunk + chunk + chunk;
    return Bytes(all.begin(), all.end());
}

// The script's container, read into the model. Its header asks for the
// ports "USB;LAN" and region -3; image 0 (RFC) may go onto 1.0.0 and
// later, with maker 17 but no chip type, which drops both.
const char* const kScriptRequirement =
    "type=1234567 device=1223629 customer=4294967295 functions=5 driver=6 region=253 ports=0x14 min=01000000 "
    "2:0x10000 revisions=1;2;3; assemblies=7;";
// The entry texts leave out the "images=" part, since it depends on whether the data was loaded;
// the tests append it. The space in the file name is deliberate: the name has to come through
// whole.
const char* const kScriptEntry0 =
    "type=2 maker=-1 chip=-1 revision=3 flash=1048576 bank=1 version=02.10.00-rc1 file=rfc fw.bin";
// An entry with hardly anything given: -1 stands for no maker, chip, revision or bank, 0 for no
// flash size and "-.-.-" for no version.
const char* const kScriptEntry1 = "type=1 maker=-1 chip=-1 revision=-1 flash=0 bank=-1 version=-.-.- file=fpga.bit";

// Shared ground of the container tests: a container is written into the test's folder, loaded with
// FwUpdateFile, and the result compared as the text that describe() makes of it. GoogleTest builds
// a new fixture object for each test, so no file or model carries over from one test to another.
class FwModelContainer : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"kelm-fwmodel"};

    // A container by makeContainer.py; arguments after the variant replace
    // values of the info text (KEY=VALUE, IMAGE<n>.KEY=VALUE).
    std::string container(const std::string& name, const std::string& variant = "two-images",
                          const std::vector<std::string>& overrides = {}) {
        const std::string path = folder.file(name);
        // The script's arguments go by position: the path, then the variant, then the
        // replacements. This is why container() passes the variant even when the caller leaves it
        // at its default.
        std::vector<std::string> arguments{path, variant};
        arguments.insert(arguments.end(), overrides.begin(), overrides.end());
        runScript("makeContainer.py", arguments);
        return path;
    }

    // Compares with a freshly built requirement through describe(), so a value left over from an
    // earlier load shows up in the text. The handlers are left to the callers, because they
    // differ: clear() drops binParser, while a failed container load keeps it.
    static void expectEmpty(const FwUpdateFile& model) {
        EXPECT_EQ(describe(FwUpdateRequirement()), describe(model.requirement()));
        EXPECT_EQ(0u, model.controllerCount());
        EXPECT_EQ(0u, model.imageCount());
    }
};

}  // namespace

// The same container is loaded in both modes. Header and entries must come out equal; just the
// image ranges and the image list may differ.
TEST_F(FwModelContainer, ScriptContainerLoadsWithAndWithoutData) {
    const std::string path = container("fw.upd");
    for (bool withData : {true, false}) {
        SCOPED_TRACE(withData ? "with data" : "without data");
        FwUpdateFile model;
        ASSERT_EQ(0, model.loadDoc(path, withData));
        ASSERT_NE(nullptr, model.binParser);
        EXPECT_EQ(nullptr, model.xmlParser);
        EXPECT_TRUE(model.isSupportOfReaderRevisionAssembly());
        EXPECT_EQ(kScriptRequirement, describe(model.requirement()));
        ASSERT_EQ(2u, model.controllerCount());
        // With data, entry 0 owns image 0 and entry 1 owns image 1. Without data there is nothing
        // to point at, and both ends of the range keep the "none" value, the largest size_t, which
        // shows as -1.
        const std::string images0 = withData ? " images=0..0" : " images=-1..-1";
        const std::string images1 = withData ? " images=1..1" : " images=-1..-1";
        EXPECT_EQ(kScriptEntry0 + images0, describe(model.controllerInfoByIndex(0)));
        EXPECT_EQ(kScriptEntry1 + images1, describe(model.controllerInfoByIndex(1)));
        EXPECT_TRUE(model.isControllerType(1));
        EXPECT_FALSE(model.isControllerType(3));
        EXPECT_TRUE(model.areAnyBanks());
        // Addresses are compared, not contents: a lookup hands out the model's own entry, and a
        // miss hands out the one shared invalidControllerInfo. Type 3 is not in the file, and
        // index 2 is one past the last entry.
        EXPECT_EQ(&model.controllerInfos[1], &model.controllerInfoByType(1));
        EXPECT_EQ(&invalidControllerInfo, &model.controllerInfoByType(3));
        EXPECT_EQ(&invalidControllerInfo, &model.controllerInfoByIndex(2));

        if (withData) {
            ASSERT_EQ(2u, model.imageCount());
            const auto first = walk(model, 0);
            // This has to be an ASSERT: after a failed EXPECT the next lines would still index an
            // empty vector.
            ASSERT_EQ(1u, first.size());
            EXPECT_EQ(scriptImage0(), bytesOf(*first[0]));
            // A container image carries no partition number, so the field stays at -1.
            EXPECT_EQ(-1, first[0]->partitionNumber);
            const auto second = walk(model, 1);
            ASSERT_EQ(1u, second.size());
            EXPECT_EQ(scriptImage1(), bytesOf(*second[0]));
            // The arrays moved into the model; the handler keeps none.
            size_t size = 1;
            EXPECT_EQ(nullptr, model.binParser->imageData(0, &size));
        } else {
            EXPECT_EQ(0u, model.imageCount());
            EXPECT_TRUE(walk(model, 0).empty());
            EXPECT_TRUE(walk(model, 1).empty());
        }
        // clear() must bring back the state of a new model, including the dropped handler and the
        // answer about revision and assembly support, which was true while the container was
        // loaded.
        model.clear();
        expectEmpty(model);
        EXPECT_EQ(nullptr, model.binParser);
        EXPECT_FALSE(model.isSupportOfReaderRevisionAssembly());
    }
}

// The port text is a ";" list of words, each compared whole: a firmware for
// WLAN alone must not claim the LAN port too.
TEST_F(FwModelContainer, PortWordsSetOnlyTheirOwnBit) {
    // The bit of a word follows from the rows: LAN is common to 0x05 and 0x14, so it is 0x04,
    // which leaves 0x01 for RS232 and 0x10 for USB. WLAN is 0x08, RS485 and BTH together are 0x22,
    // and the six words together give 0x3F. The member "has" tells a missing port text from one
    // that was given but names no known port.
    const struct {
        const char* text;
        bool has;
        uint32_t bits;
    } cases[] = {
        {"WLAN", true, 0x08},
        {"RS232;LAN", true, 0x05},
        {"LAN;USB", true, 0x14},
        {"RS485;BTH", true, 0x22},
        {"WLAN;RS232;RS485;LAN;USB;BTH", true, 0x3F},
        {"Ethernet;WLANX;lan", true, 0},  // unknown words and other case: no bit, but ports are given
        {";USB;", true, 0x10},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FwUpdateFile model;
        ASSERT_EQ(0, model.loadDoc(container("ports.upd", "no-images", {std::string("PortTypes=") + c.text}), false));
        EXPECT_EQ(c.has, model.requirement().hasPortTypes);
        EXPECT_EQ(c.bits, model.requirement().portTypes);
    }
    // The header's own test stays a substring test.
    ZkFwUpdateHeader header;
    // "LAN" occurs inside "WLAN", so the header's test says yes here, while the model sets just
    // 0x08 for the same text.
    header.m_portTypes = "WLAN";
    EXPECT_TRUE(header.isPortType("LAN"));
}

// An image's lowest installed version becomes the minimum version of its
// controller type, so that the verification refuses an older controller.
TEST_F(FwModelContainer, MinCurrentImageVersionBecomesMinimumVersion) {
    // How to read the expected text: the eight digits are flags for controller types 1 to 8 from
    // the left, followed by type:version pairs. A version is packed with 8 bits per component, so
    // 03.04.05 becomes 0x30405 and 255.0.255 becomes 0xff00ff; a suffix such as "-beta2" does not
    // count. Type 128 has no flag, yet its version is still recorded. When type 2 comes twice,
    // 0x10000 stays and 09.00.00 is passed over.
    const struct {
        const char* name;
        std::vector<std::string> overrides;
        const char* expected;
    } cases[] = {
        {"both unset", {"IMAGE0.MinCurrentImageVersion=-.-.-"}, "min=00000000"},
        {"RFC only (the script's)", {}, "min=01000000 2:0x10000"},
        {"FPGA too, pre-release", {"IMAGE1.MinCurrentImageVersion=03.04.05-beta2"}, "min=11000000 1:0x30405 2:0x10000"},
        {"components of 8 bits", {"IMAGE1.MinCurrentImageVersion=255.0.255"}, "min=11000000 1:0xff00ff 2:0x10000"},
        {"same type twice: the first counts",
         {"IMAGE1.ControllerType=2", "IMAGE1.MinCurrentImageVersion=09.00.00"},
         "min=01000000 2:0x10000"},
        {"type beyond the flags",
         {"IMAGE1.ControllerType=128", "IMAGE1.MinCurrentImageVersion=02.00.01"},
         "min=01000000 2:0x10000 128:0x20001"},
        {"type 8, the last flag",
         {"IMAGE1.ControllerType=8", "IMAGE1.MinCurrentImageVersion=1.2.3"},
         "min=01000001 2:0x10000 8:0x10203"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FwUpdateFile model;
        ASSERT_EQ(0, model.loadDoc(container("min.upd", "two-images", c.overrides), false));
        const std::string text = describe(model.requirement());
        const size_t at = text.find(" min=");
        const size_t end = text.find(" revisions=");
        // Without this check a missing " min=" would go on with npos, and npos + 1 wraps to 0, so
        // the comparison would run on the start of the text.
        ASSERT_NE(std::string::npos, at);
        // Cuts out the part from "min=" up to the blank before "revisions="; the + 1 and - 1 leave
        // out the blank in front of "min=".
        EXPECT_EQ(c.expected, text.substr(at + 1, end - at - 1));
    }
}

// A container made for a newer update library than this one (10.01.00) is
// refused with and without data, as an XML file's min-tool-version is.
TEST_F(FwModelContainer, RequiredUpdateLibraryNewerThanThisOneIsRefused) {
    // The rows sit close around 10.01.00: one step up in the last or the middle component is
    // refused, the equal version passes. A pre-release suffix does not make a version newer, and
    // "-.-.-" means that no library version is required.
    const struct {
        const char* required;
        int expected;
    } cases[] = {
        {"11.00.00", -628}, {"10.01.01", -628}, {"10.02.00", -628},
        {"10.01.00", 0},    {"10.01.00-rc1", 0}, {"09.99.99", 0}, {"-.-.-", 0},
    };
    for (const auto& c : cases) {
        for (const bool withData : {false, true}) {
            SCOPED_TRACE(std::string(c.required) + (withData ? " with data" : " without data"));
            FwUpdateFile model;
            const std::string path =
                container("library.upd", "two-images", {"RequiredUpdateLibrary=" + std::string(c.required)});
            EXPECT_EQ(c.expected, model.loadDoc(path, withData));
            if (c.expected != 0) {
                // Refusal must not leave a half-filled model: a caller that overlooked the code
                // would otherwise find entries to work with.
                expectEmpty(model);
                EXPECT_EQ("Update file needs a newer update library", FwUpdateFile::errorText(c.expected));
            } else {
                EXPECT_EQ(2u, model.controllerCount());
            }
        }
    }
}

// Zero and the empty text are the header's way of saying "not required". The result must read
// exactly like a requirement that was never filled. The type is printed even when it is 0, and the
// "no-images" variant brings no minimum versions. An empty revision list is fine here, whereas a
// list of separators alone counts as damaged.
TEST_F(FwModelContainer, HeaderValuesOfZeroAreNotRequired) {
    FwUpdateFile model;
    ASSERT_EQ(0, model.loadDoc(container("zero.upd", "no-images",
                                         {"ReaderType=0", "ReaderRevisions=", "ReaderAssemblies=", "DeviceId=00000000",
                                          "CustomerId=0", "ReaderFunction=0", "TransponderDriver=0", "UhfRegion=0",
                                          "PortTypes="}),
                               true));
    EXPECT_EQ("type=0 min=00000000", describe(model.requirement()));
    EXPECT_EQ(0u, model.controllerCount());
}

// A requirement (or image value) that does not read whole makes the file
// damaged: read as "not required", it would let every reader pass. Verify
// and update load alike (without and with data) and refuse it with -629;
// the same keys with whole values load.
TEST_F(FwModelContainer, ValueThatDoesNotReadWholeMakesTheFileDamaged) {
    // One value of a key and the code loadDoc must return for it.
    struct Row {
        const char* value;
        int expected;
    };
    // The key has at least one row that loads, so a refusal is down to the value and not to the
    // key. Many of the large numbers would turn into a good value if cut to the field's size:
    // 4294967301 is 2^32 + 5 and would read as 5, 18446744073709551622 is 2^64 + 6 and would read
    // as 6, and 263 in a byte would read as 7.
    struct Field {
        const char* key;
        std::vector<Row> rows;
    };
    // Whole, trailing text, past 32 bits (or past the field), and for lists
    // an empty piece and a list of separators alone.
    const Field fields[] = {
        {"ReaderType", {{"1234567", 0}, {"1234567x", -629}, {"4294967296", -629}, {"", -629}, {"-1", -629}}},
        {"DeviceId", {{"0012ABCD", 0}, {"2G", -629}, {"100000002", -629}, {"0x", -629}}},
        {"CustomerId", {{"7", 0}, {"7x", -629}, {"4294967296", -629}, {"1e3", -629}}},
        {"ReaderFunction", {{"5", 0}, {"5;", -629}, {"4294967301", -629}}},
        {"TransponderDriver", {{"6", 0}, {"6 x", -629}, {"18446744073709551622", -629}}},
        {"UhfRegion", {{"-3", 0}, {"253", 0}, {"3x", -629}, {"256", -629}, {"-129", -629}, {"4294967299", -629}}},
        {"ReaderRevisions", {{"5;6", 0}, {"5;;6;", 0}, {"5;6;x", -629}, {"5;6x", -629}, {"300", -629}, {";", -629}}},
        {"ReaderAssemblies", {{"7", 0}, {"7;x", -629}, {"263", -629}, {";;", -629}}},
        {"RequiredUpdateLibrary", {{"10.01.00", 0}, {"-.-.-", 0}, {"10.01.00x", -629}, {"10.1", -629}}},
        {"IMAGE0.MinCurrentImageVersion", {{"01.00.00", 0}, {"1.2", -629}, {"1.0.0x", -629}, {"256.0.0", -629}}},
        {"IMAGE0.ControllerType", {{"2", 0}, {"2x", -629}, {"4294967298", -629}}},
        {"IMAGE0.BankNo", {{"-1", 0}, {"1x", -629}, {"2147483648", -629}}},
        {"IMAGE0.ManufacturerId", {{"17", 0}, {"17x", -629}, {"4294967313", -629}}},
        {"IMAGE0.RevisionCode", {{"3", 0}, {"3;", -629}}},
        {"IMAGE0.FlashSize", {{"1048576", 0}, {"1M", -629}, {"18446744073709551616", -629}}},
    };
    // Some limits are particular to a field. UhfRegion takes both -3 and 253, the signed and
    // unsigned reading of one byte, but neither 256 nor -129. A list may hold an empty piece, as
    // in "5;;6;", but not separators alone. RevisionCode is a single number, so "3;" is refused
    // there.
    for (const Field& field : fields) {
        for (const Row& row : field.rows) {
            for (const bool withData : {false, true}) {
                SCOPED_TRACE(std::string(field.key) + "=" + row.value + (withData ? " with data" : " without data"));
                FwUpdateFile model;
                const std::string path =
                    container("damaged.upd", "two-images", {std::string(field.key) + "=" + row.value});
                EXPECT_EQ(row.expected, model.loadDoc(path, withData));
                if (row.expected != 0) {
                    expectEmpty(model);
                    EXPECT_EQ("Damaged value in update file", FwUpdateFile::errorText(row.expected));
                } else {
                    EXPECT_EQ(2u, model.controllerCount());
                }
            }
        }
    }
}

// Maker and chip type count just as a pair: 5 with 7 is kept, 5 with -1 drops both. Negative
// values other than -1 also mean "not given", so bank -5 and revision -2 both come out as -1.
// Version 1.2.3 is shown with two digits per component.
TEST_F(FwModelContainer, EntryFieldsAtTheirNotGivenMarks) {
    FwUpdateFile model;
    ASSERT_EQ(0, model.loadDoc(container("marks.upd", "two-images",
                                         {"IMAGE0.ManufacturerId=5", "IMAGE0.ChipTypeId=7", "IMAGE0.BankNo=-5",
                                          "IMAGE0.RevisionCode=-2", "IMAGE0.ImageVersion=1.2.3",
                                          "IMAGE1.ManufacturerId=5", "IMAGE1.ChipTypeId=-1"}),
                               false));
    EXPECT_EQ("type=2 maker=5 chip=7 revision=-1 flash=1048576 bank=-1 version=01.02.03 file=rfc fw.bin "
              "images=-1..-1",
              describe(model.controllerInfoByIndex(0)));
    // Entry 1 reads as if the maker had not been replaced at all, since 5 without a chip type is
    // dropped.
    EXPECT_EQ(kScriptEntry1 + std::string(" images=-1..-1"), describe(model.controllerInfoByIndex(1)));
}

TEST_F(FwModelContainer, FpgaAsRfcDoesNotApplyToContainers) {
    FwUpdateFile model;
    // Set before the load, so that the load could act on it; the FPGA entry must still keep type
    // 1.
    model.fpgaAsRfc = true;
    ASSERT_EQ(0, model.loadDoc(container("fpga.upd"), false));
    EXPECT_EQ(1u, model.controllerInfoByIndex(1).controllerType);
    EXPECT_EQ(&model.controllerInfos[1], &model.controllerInfoByType(1));
    // The flag is a setting of the caller and not content of a file, so clear() leaves it alone.
    model.clear();
    EXPECT_TRUE(model.fpgaAsRfc);
}

TEST_F(FwModelContainer, ExtensionsAreComparedExactly) {
    // The same good bytes are written under each name, so the result depends on the name alone.
    const std::string good = container("fw.upd");
    const std::string bytes = readBytes(good);
    // The member "binary" says whether a container handler is expected. A name that is refused
    // with -600 gets no handler, because the extension is checked before one is attached.
    const struct {
        const char* name;
        int expected;
        bool binary;
    } cases[] = {
        {"fw.xml.upd", 0, true},  // the last extension decides
        {"fw.UPD", -600, false},
        {"fw.XML", -600, false},
        {"fw.Xml", -600, false},
        {"fw.upd.bak", -600, false},
        {"fw", -600, false},
        {"upd", -600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        writeBytes(path, bytes);
        FwUpdateFile model;
        EXPECT_EQ(c.expected, model.loadDoc(path, true));
        EXPECT_EQ(c.binary, model.binParser != nullptr);
        EXPECT_EQ(nullptr, model.xmlParser);
        EXPECT_EQ(c.binary ? 2u : 0u, model.controllerCount());
    }
    // The container's bytes under an XML name are no XML update file.
    const std::string asXml = folder.file("fw.upd.xml");
    writeBytes(asXml, bytes);
    FwUpdateFile model;
    // A failed XML load leaves no handler behind, unlike a failed container load, after which
    // binParser stays set.
    EXPECT_EQ(-500, model.loadDoc(asXml, true));
    EXPECT_EQ(nullptr, model.xmlParser);
    EXPECT_EQ(nullptr, model.binParser);

    // The extension includes its dot and must be the very end of the path, so "a.xmlx" and
    // "a.xml/" do not match, while ".xml" alone does. "xml" and the empty path are shorter than
    // the extension, and the comparison must not start before their first character.
    const struct {
        const char* path;
        const char* extension;
        bool expected;
    } names[] = {
        {"a.xml", ".xml", true},      {"a.xml.xml", ".xml", true}, {"a.xmlx", ".xml", false},
        {"a.xml/", ".xml", false},    {".xml", ".xml", true},      {"xml", ".xml", false},
        {"a.upd.xml", ".upd", false}, {"", ".upd", false},
    };
    for (const auto& n : names) {
        EXPECT_EQ(n.expected, FwUpdateFile::hasFileExtension(n.path, n.extension)) << n.path << " " << n.extension;
    }
}

// A failed load leaves an empty model with the handler attached, and a
// later load replaces an earlier one whole, also when called directly.
TEST_F(FwModelContainer, FailedAndRepeatedLoads) {
    const std::string good = container("good.upd");
    // Each variant has its own damage and its own code: an empty image, an image hash that does
    // not match, and a length that cannot be read from the file.
    const struct {
        const char* variant;
        bool withData;
        int expected;
    } failures[] = {
        {"zero-length", true, -627},
        {"short-hash", true, -626},
        {"huge-length", true, -607},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.variant);
        FwUpdateFile model;
        // The model is filled first, so that the failing load has something to remove; on a new
        // model expectEmpty would pass even if nothing were cleared.
        ASSERT_EQ(0, model.loadDoc(good, true));
        EXPECT_EQ(f.expected, model.loadDoc(container(std::string(f.variant) + ".upd", f.variant), f.withData));
        expectEmpty(model);
        EXPECT_NE(nullptr, model.binParser);
        EXPECT_EQ(nullptr, model.firstImage(0));
    }
    FwUpdateFile model;
    EXPECT_EQ(-601, model.loadDoc(folder.file("missing.upd"), true));
    expectEmpty(model);
    std::string damaged = readBytes(good);
    // Flips one bit and keeps the length. Offset 200 must lie in the part covered by the header
    // hash: were it inside an image blob, the expected code would not be -625.
    damaged[200] ^= 1;
    writeBytes(folder.file("damaged.upd"), damaged);
    EXPECT_EQ(-625, model.loadDoc(folder.file("damaged.upd"), true));
    expectEmpty(model);
    // Without data the image blobs are not looked at.
    EXPECT_EQ(0, model.loadDoc(container("short.upd", "short-hash"), false));

    // Loading twice through the form's own loader: the second file's
    // entries point at the second file's images, nothing of the first stays.
    const std::string other = container("other.upd", "two-images", {"IMAGE0.ControllerType=3", "PortTypes=BTH"});
    ASSERT_EQ(0, model.loadBinDoc(good, true));
    ASSERT_EQ(0, model.loadBinDoc(other, true));
    // Were the second file added to the first, both counts would be 4, and entry 1 of the second
    // file would no longer lead to its own image. The port bit 0x20 and controller type 3 exist in
    // the second file alone.
    EXPECT_EQ(2u, model.controllerCount());
    EXPECT_EQ(2u, model.imageCount());
    EXPECT_EQ(0x20u, model.requirement().portTypes);
    EXPECT_EQ(3u, model.controllerInfoByIndex(0).controllerType);
    const auto images = walk(model, 1);
    ASSERT_EQ(1u, images.size());
    EXPECT_EQ(scriptImage1(), bytesOf(*images[0]));
}

// Iteration over a model filled by hand: three partitions of entry 0, an
// entry whose partitions were all empty (first index set, last index
// none), and one more image.
TEST(FwModelIteration, ImagesOfOneEntryOnly) {
    FwUpdateFile model;
    // Partition numbers run from 1 and indexes from 0, so index 3 holds partition 4, which is how
    // the last image is recognised below.
    for (int p = 1; p <= 4; ++p) model.controllerImages.emplace_back(new unsigned char[1]{0}, 1, p);
    KELM::Internal::FwUpdateControllerInfo entry;
    entry.valid = true;
    entry.firstImageIndex = 0;
    entry.lastImageIndex = 2;
    // push_back stores a copy, so the same local entry can be changed and added again.
    model.controllerInfos.push_back(entry);
    entry.firstImageIndex = 3;
    // As a size_t, "none" is the largest value there is. A plain test for index <= lastImageIndex
    // would therefore be true and hand out image 3, which belongs to the entry after this one.
    entry.lastImageIndex = static_cast<size_t>(-1);
    model.controllerInfos.push_back(entry);
    entry.firstImageIndex = 3;
    entry.lastImageIndex = 3;
    model.controllerInfos.push_back(entry);

    EXPECT_EQ(nullptr, model.nextImage());  // nothing chosen yet
    const auto first = walk(model, 0);
    ASSERT_EQ(3u, first.size());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(&model.controllerImages[i], first[i]);
    // Asked twice on purpose: once the entry's images are through, the answer stays null and does
    // not run on to image 3.
    EXPECT_EQ(nullptr, model.nextImage());
    EXPECT_EQ(nullptr, model.nextImage());
    EXPECT_TRUE(walk(model, 1).empty());  // never the next entry's image
    const auto third = walk(model, 2);
    ASSERT_EQ(1u, third.size());
    EXPECT_EQ(4, third[0]->partitionNumber);

    // Out of range: remembered as chosen, no image.
    EXPECT_EQ(nullptr, model.firstImage(3));
    EXPECT_EQ(3u, model.currentController);
    EXPECT_EQ(nullptr, model.nextImage());
    // This index equals the "nothing chosen" mark of currentController, and it must give no image
    // either.
    EXPECT_EQ(nullptr, model.firstImage(static_cast<size_t>(-1)));
    // An entry whose range runs past the images stops at the last one.
    model.controllerInfos[2].lastImageIndex = 9;
    // The range is now 3 to 9 but there are four images, so index 3 is the only one left to hand
    // out.
    EXPECT_EQ(1u, walk(model, 2).size());

    model.clear();
    // Both cursors go back to "none"; otherwise nextImage() after a later load could go on from a
    // position in the old lists.
    EXPECT_EQ(static_cast<size_t>(-1), model.currentController);
    EXPECT_EQ(static_cast<size_t>(-1), model.currentImage);
    EXPECT_EQ(nullptr, model.firstImage(0));
}

// Type 0 is asked for because the invalid entry itself has type 0: a lookup in an empty model must
// not take that entry for a match.
TEST(FwModelLookups, EmptyModelAndTheInvalidEntry) {
    FwUpdateFile model;
    EXPECT_FALSE(model.fpgaAsRfc);
    EXPECT_EQ(static_cast<size_t>(-1), model.currentController);
    EXPECT_EQ(static_cast<size_t>(-1), model.currentImage);
    EXPECT_EQ(nullptr, model.binParser);
    EXPECT_EQ(nullptr, model.xmlParser);
    EXPECT_FALSE(model.isSupportOfReaderRevisionAssembly());
    EXPECT_FALSE(model.isControllerType(0));
    EXPECT_FALSE(model.areAnyBanks());
    EXPECT_EQ(&invalidControllerInfo, &model.controllerInfoByIndex(0));
    EXPECT_EQ(&invalidControllerInfo, &model.controllerInfoByType(0));
    // The leading word "invalid" sets this entry apart from a loaded one, and its version is an
    // empty text, whereas a container entry without a version shows "-.-.-".
    EXPECT_EQ("invalid type=0 maker=-1 chip=-1 revision=-1 flash=0 bank=-1 version= file= images=-1..-1",
              describe(invalidControllerInfo));
    EXPECT_EQ(describe(FwUpdateRequirement()), "type=0 min=00000000");
}

// Codes from -500 to -599 belong to the XML side and from -600 to -699 to the update file. A code
// in these ranges without a text of its own gets a general one with its number, and a code outside
// them gives an empty text.
TEST(FwModelErrorText, EveryCodeOfTheUpdateFiles) {
    // The rows take both ends of each range and their outer neighbours -499 and -700, plus gaps
    // such as -604 and -610. The lowest int is written as a subtraction because 2147483648 does
    // not fit an int literal.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {-500, "XML error code -500"},
        {-503, "XML error code -503"},
        {-511, "XML error code -511"},
        {-512, "Null pointer error"},
        {-513, "String length error"},
        {-514, "XML error code -514"},
        {-530, "XML error code -530"},
        {-533, "Image data length differs from its data-length"},
        {-540, "XML error code -540"},
        {-599, "XML error code -599"},
        {-600, "Invalid update file"},
        {-601, "Cannot open update file for read"},
        {-602, "Cannot open image file for read"},
        {-603, "Cannot open update file for write"},
        {-604, "FW update file error code -604"},
        {-605, "File positioning error"},
        {-606, "Cannot seek file size"},
        {-607, "Update file read error"},
        {-608, "Image file read error"},
        {-609, "Update file write error"},
        {-610, "FW update file error code -610"},
        {-619, "FW update file error code -619"},
        {-620, "No update file info loaded"},
        {-621, "Invalid image index"},
        {-622, "Missing image to create update file"},
        {-623, "Unexpected header length"},
        {-624, "Unexpected header version"},
        {-625, "Invalid header hash"},
        {-626, "Invalid image hash"},
        {-627, "Empty image in update file"},
        {-628, "Update file needs a newer update library"},
        {-629, "Damaged value in update file"},
        {-630, "FW update file error code -630"},
        {-699, "FW update file error code -699"},
        {-499, ""},
        {-450, ""},
        {-700, ""},
        {0, ""},
        {5, ""},
        {-2147483647 - 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, FwUpdateFile::errorText(c.code)) << c.code;
}
