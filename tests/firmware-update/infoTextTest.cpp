// The info text of the update container: hash text, the key=value sections
// of header and images, and how a text splits into sections.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "ZkFwHash.h"
#include "ZkFwUpdateInfo.h"
#include "tempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Sixty-four hex digits, two for each of the 32 bytes of a hash. They are upper case because the
// tests compare this text directly with toString, which writes upper case.
const std::string kAbcHash = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

// Lets the tests recognise a hash that was not read: a refused text leaves 32 zero bytes.
bool allZero(const ZkFwHash& h) {
    for (unsigned char b : h.m_hash)
        if (b != 0) return false;
    return true;
}

}  // namespace

TEST(FwHash, ReadsBothCasesAndWritesUpperCase) {
    ZkFwHash upper, lower;
    ASSERT_TRUE(upper.fromString(kAbcHash));
    std::string lowerText = kAbcHash;
    // The cast to unsigned char comes first because tolower is undefined for negative char values.
    // Digits pass through unchanged.
    for (char& c : lowerText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(lower.fromString(lowerText));
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(0xBA, upper.m_hash[0]);
    EXPECT_EQ(0xAD, upper.m_hash[31]);
    EXPECT_EQ(kAbcHash, lower.toString());

    // A hash can also be built from, compared with and assigned from a bare byte array, so each of
    // these overloads is exercised beside the one taking a ZkFwHash.
    ZkFwHash copy(upper.m_hash);
    EXPECT_TRUE(copy == upper.m_hash);
    // Flips the lowest bit of the last byte, 0xAD to 0xAC. A comparison that stopped before byte
    // 31 would still call the two equal.
    copy.m_hash[31] ^= 1;
    EXPECT_TRUE(copy != upper);
    EXPECT_TRUE(copy != upper.m_hash);
    copy = upper.m_hash;
    EXPECT_EQ(upper, copy);
}

TEST(FwHash, RejectedTextLeavesZeroBytes) {
    // One digit short, one too many, a non-hex letter in a text of the right length, a blank in
    // place of the last digit, and no text at all.
    const std::string bad[] = {
        kAbcHash.substr(0, 63),
        kAbcHash + "0",
        kAbcHash.substr(0, 40) + "G" + kAbcHash.substr(41),
        kAbcHash.substr(0, 63) + " ",
        std::string(),
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        // Starts from a readable hash, so the zero bytes checked below must come from the failed
        // fromString clearing the old value.
        ZkFwHash h(kAbcHash);
        EXPECT_FALSE(h.fromString(text));
        EXPECT_TRUE(allZero(h));
        // The constructor returns no result, so zero bytes are how a caller can tell that its text
        // was refused.
        EXPECT_TRUE(allZero(ZkFwHash(text)));
    }
}

TEST(FwUpdateHeader, ListsOfRevisionsAndAssemblies) {
    const struct {
        const char* text;
        std::vector<unsigned char> values;
        bool read;
    } cases[] = {
        {"1;2;3", {1, 2, 3}, true}, {"4;;5;", {4, 5}, true}, {"", {}, true}, {"255;0", {255, 0}, true},
        // An entry that is no number from 0 to 255, or separators alone: the
        // list does not read (its file is damaged), never cut to 8 bits.
        {"300", {}, false}, {"255;256;0", {}, false}, {";", {}, false}, {";;", {}, false},
        {"1;x;3", {}, false}, {"5;6;x", {}, false}, {"5;6x", {}, false}, {"-1", {}, false},
        {"99999999999999999999", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The two nines must vanish in each case: a good list replaces them instead of being
        // appended, and a refused one leaves the vector empty. For "5;6;x" even the 5 and 6 that
        // were readable are gone.
        std::vector<unsigned char> values{9, 9};
        EXPECT_EQ(c.read, ZkFwUpdateHeader::intStringToVector(c.text, values));
        EXPECT_EQ(c.values, values);
    }
    // Starts with old content to show that the output text is replaced, also by an empty list.
    std::string text = "old";
    ZkFwUpdateHeader::intVectorToString({1, 200, 3}, text);
    EXPECT_EQ("1;200;3", text);
    ZkFwUpdateHeader::intVectorToString({}, text);
    EXPECT_EQ("", text);
}

TEST(FwUpdateHeader, PortTypesAreJoinedAndSearchedAsPlainText) {
    ZkFwUpdateHeader h;
    h.addPortType("WLAN");
    EXPECT_EQ("WLAN", h.m_portTypes);
    // True although only "WLAN" was added, because "LAN" occurs inside it. A match therefore does
    // not prove that the port type is a separate entry.
    EXPECT_TRUE(h.isPortType("LAN"));
    EXPECT_FALSE(h.isPortType("USB"));
    h.addPortType("USB");
    EXPECT_EQ("WLAN;USB", h.m_portTypes);
    EXPECT_TRUE(h.isPortType("USB"));
}

TEST(FwUpdateHeader, KeysInAnyOrderFirstOneCountsQuotesKeepBlanks) {
    ZkFwUpdateHeader h;
    h.m_customerId = 77;  // fromString starts from the defaults
    // UhfRegion appears twice and the first value, -7, stays. Blanks around keys and unquoted
    // entries are dropped, so " LAN ; USB" becomes "LAN;USB", while the quoted vendor keeps its
    // own. The unknown key is passed over.
    h.fromString("\nUhfRegion=-7\nVendor=\"  Two  Words \"\nReaderRevisions=1; 2\nUhfRegion=5\n"
                 "PortTypes = LAN ; USB\nDeviceId=00a1B2c3\nRequiredUpdateLibrary=10.01.00-beta2\nUnknown=1\n");
    EXPECT_EQ(-7, h.m_uhfRegion);
    EXPECT_EQ("  Two  Words ", h.m_vendor);
    EXPECT_EQ((std::vector<unsigned char>{1, 2}), h.m_readerRevisions);
    EXPECT_EQ("LAN;USB", h.m_portTypes);
    // DeviceId is read as hexadecimal without a prefix, in either letter case.
    EXPECT_EQ(0x00A1B2C3u, h.m_deviceId);
    EXPECT_EQ(ZkLibVersion(10, 1, 0, "beta2"), h.m_requiredUpdateLibrary);
    EXPECT_EQ(0u, h.m_customerId);
    EXPECT_EQ(0u, h.m_readerType);

    // Reading an empty text puts the defaults back, so nothing of the previous header survives.
    h.fromString("");
    EXPECT_EQ("VARQ SYSTEMS AG", h.m_vendor);
    EXPECT_FALSE(h.m_requiredUpdateLibrary.isValid());
}

// Values that do not parse or do not fit their field keep the default and
// name their key as damaged; the neighbouring keys still read.
TEST(FwUpdateHeader, BadNumbersKeepTheirDefaultsAndNameTheirKey) {
    const char* cases[] = {
        "ReaderType=abc",         "ReaderType=4294967296", "ReaderType=-1",       "ReaderType=12x",
        "ReaderType=",            "UhfRegion=2147483648",  "UhfRegion=-2147483649", "UhfRegion=--1",
        "UhfRegion=256",          "UhfRegion=-129",        "DeviceId=123456789",  "DeviceId=xyz",
        "DeviceId=0x",            "DeviceId=2G",           "CustomerId=1e3",      "CustomerId=7x",
        "RequiredUpdateLibrary=1.2", "RequiredUpdateLibrary=99999999999.1.1", "RequiredUpdateLibrary=-1.2.3",
        "RequiredUpdateLibrary=1.2.3000000000000", "RequiredUpdateLibrary=1.2.3x", "RequiredUpdateLibrary=1.2.3-",
        "ReaderRevisions=5;6;x",
    };
    for (const char* entry : cases) {
        SCOPED_TRACE(entry);
        ZkFwUpdateHeader h;
        // The good key follows the bad one, so the 9 checked below proves that reading goes on
        // after a damaged value.
        h.fromString(std::string(entry) + "\nReaderFunction=9\n");
        // Each entry spoils a single key, yet all these fields are checked each time, so one loop
        // serves every entry and also shows that no other field is disturbed.
        EXPECT_EQ(0u, h.m_readerType);
        EXPECT_EQ(0, h.m_uhfRegion);
        EXPECT_EQ(0u, h.m_deviceId);
        EXPECT_EQ(0u, h.m_customerId);
        EXPECT_TRUE(h.m_readerRevisions.empty());
        EXPECT_FALSE(h.m_requiredUpdateLibrary.isValid());
        // A version is taken whole or not at all: "1.2" must not leave a 1 behind as the major
        // number.
        EXPECT_EQ(-1, h.m_requiredUpdateLibrary.m_major);
        EXPECT_EQ(9u, h.m_readerFunction);
        const std::string entryText(entry);
        EXPECT_EQ(entryText.substr(0, entryText.find('=')), h.m_damaged);
    }
    ZkFwUpdateHeader limits;
    // The largest 32-bit values still read, as does -128, one above the refused -129. A version of
    // "-.-.-" counts as not set and is not reported as damage.
    limits.fromString("ReaderType=4294967295\nUhfRegion=-128\nDeviceId=FFFFFFFF\nRequiredUpdateLibrary=-.-.-\n");
    EXPECT_EQ(4294967295u, limits.m_readerType);
    EXPECT_EQ(-128, limits.m_uhfRegion);
    EXPECT_EQ(0xFFFFFFFFu, limits.m_deviceId);
    EXPECT_EQ("", limits.m_damaged);
    ZkFwUpdateInfo info;
    // Both values of IMAGE1 are bad, but damagedKey gives just the first, with its section name in
    // front.
    info.fromString("[HEADER]\nReaderType=1\n\n[IMAGE0]\nImageLength=10\n\n[IMAGE1]\nBankNo=1x\nFlashSize=y\n");
    EXPECT_EQ("IMAGE1 BankNo", info.damagedKey());
}

TEST(FwUpdateImage, ReadsItsKeysAndKeepsDefaultsForBadValues) {
    ZkFwUpdateImage image;
    image.fromString("ImageLength=18446744073709551615\nImageHash=" + kAbcHash +
                     "\nImageFilename=\"a b.bin\"\nControllerType=128\nBankNo=-1\nManufacturerId=7\n"
                     "ImageVersion=01.02.03\nMinCurrentImageVersion=-.-.-\nFlashSize=65536\n");
    EXPECT_EQ(UINT64_MAX, image.m_imageLength);
    EXPECT_EQ(kAbcHash, image.m_imageHash.toString());
    EXPECT_EQ("a b.bin", image.m_imageFilename);
    EXPECT_EQ(128u, image.m_controllerType);
    EXPECT_EQ(ZkLibVersion(1, 2, 3, ""), image.m_imageVersion);
    EXPECT_FALSE(image.m_minCurrentImageVersion.isValid());
    EXPECT_EQ(7, image.m_manufacturerId);
    // ChipTypeId is absent from the text, so its default of -1 remains.
    EXPECT_EQ(-1, image.m_chipTypeId);
    EXPECT_EQ(65536u, image.m_flashSize);

    // Reads into the same object, so the good values from above must give way to defaults. The
    // length is one more than 64 bits can hold, and the hash lacks its first digit.
    image.fromString("ImageLength=18446744073709551616\nBankNo=x\nControllerType=-2\nImageHash=" +
                     kAbcHash.substr(1) + "\nFlashSize=1.5\n");
    EXPECT_EQ(0u, image.m_imageLength);
    EXPECT_EQ(-1, image.m_bankNo);
    EXPECT_EQ(0u, image.m_controllerType);
    EXPECT_TRUE(allZero(image.m_imageHash));
    EXPECT_EQ(0u, image.m_flashSize);
    // All five values are damaged; m_damaged keeps the name of the first.
    EXPECT_EQ("ImageLength", image.m_damaged);
}

TEST(FwUpdateInfo, TextRoundTripsThroughSectionsInOrder) {
    ZkFwUpdateInfo info;
    info.m_header.m_vendor = "Some Vendor";
    info.m_header.m_readerRevisions = {1, 2};
    info.m_header.m_requiredUpdateLibrary = ZkLibVersion(1, 0, 0, "rc3");
    // The types are deliberately unsorted, so a writer or reader that reordered the images would
    // be noticed.
    for (uint32_t t : {2u, 1u, 4u}) {
        ZkFwUpdateImage image;
        image.m_controllerType = t;
        image.m_imageLength = t * 100;
        image.m_imageVersion = ZkLibVersion(t, 10, 0, "");
        info.m_images.push_back(image);
    }
    const std::string text = info.toString();
    EXPECT_EQ(0u, text.find("[HEADER]\nVendor=\"Some Vendor\"\nReaderType=0\nReaderRevisions=1;2\n"));
    // Sections are numbered by position in the list, not by controller type: the first image has
    // type 2 and length 2 * 100 = 200, and is written as IMAGE0.
    EXPECT_NE(std::string::npos, text.find("RequiredUpdateLibrary=01.00.00-rc3\n\n[IMAGE0]\nImageLength=200\n"));
    EXPECT_NE(std::string::npos, text.find("ImageVersion=04.10.00\n"));
    // The expected ending is 13 characters long; the last section closes with a blank line too.
    EXPECT_EQ("FlashSize=0\n\n", text.substr(text.size() - 13));

    ZkFwUpdateInfo back;
    back.fromString(text);
    ASSERT_EQ(3u, back.m_images.size());
    // Comparing the texts covers every field that is written, without naming each one.
    EXPECT_EQ(text, back.toString());
    EXPECT_EQ(1u, back.m_images[1].m_controllerType);
}

TEST(FwUpdateInfo, SectionsAreFoundByNameAndEndAtTheNextBracket) {
    ZkFwUpdateInfo info;
    // Sections in any order; the first [IMAGE0] counts; "[" in a value ends
    // that body there; the list ends at the first missing image.
    info.fromString("[IMAGE1]\nControllerType=11\n\n[HEADER]\nReaderType=5\nPortTypes=LAN[x]\nCustomerId=9\n"
                    "[IMAGE0]\nControllerType=2\n[IMAGE0]\nControllerType=3\n[IMAGE3]\nControllerType=4\n");
    EXPECT_EQ(5u, info.m_header.m_readerType);
    EXPECT_EQ("LAN", info.m_header.m_portTypes);
    // CustomerId=9 comes after the bracket in "LAN[x]", which has already ended the header body,
    // so it is not read.
    EXPECT_EQ(0u, info.m_header.m_customerId);
    // IMAGE0 and IMAGE1 are found and IMAGE2 is not, so IMAGE3 is never reached.
    ASSERT_EQ(2u, info.m_images.size());
    EXPECT_EQ(2u, info.m_images[0].m_controllerType);
    EXPECT_EQ(11u, info.m_images[1].m_controllerType);

    // A body of a single line break makes an image, an empty one does not. An extra "[" in front
    // of a section name does no harm, "[IMAGE01]" is not taken for image 1, and a name without its
    // closing bracket is no section.
    const struct {
        const char* text;
        size_t images;
    } cases[] = {
        {"[HEADER]\nReaderType=1\n", 0},           // no image section 0
        {"[IMAGE1]\nControllerType=1\n", 0},       // image 1 alone
        {"[IMAGE0][IMAGE1]\nControllerType=1\n", 0},  // empty body of image 0
        {"[IMAGE0]\n\n[IMAGE1]", 1},                // image 1 empty at the end
        {"[[IMAGE0]\nx=1\n[IMAGE01]\nx=1\n", 1},
        {"[IMAGE0", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same object is read into each time, so images left from an earlier case would spoil
        // the count.
        info.fromString(c.text);
        EXPECT_EQ(c.images, info.m_images.size());
    }
}

// Many small sections: each image section is looked up without scanning the
// text again, so this reads in about a second of processor time (a scan per
// section would take minutes). The thread's own processor time is measured, not
// the wall clock, so that other busy processes on the machine do not count.
TEST(FwUpdateInfo, ManySectionsReadInLinearTime) {
    std::string text;
    const size_t count = 100000;
    for (size_t n = 0; n < count; ++n) text += "[IMAGE" + std::to_string(n) + "]\nBankNo=" + std::to_string(n % 7) + "\n";
    const auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    const double start = threadSeconds();
    ZkFwUpdateInfo info;
    info.fromString(text);
    const double seconds = threadSeconds() - start;
    ASSERT_EQ(count, info.m_images.size());
    // Looks near the end of the list, where a slipped index would show: 99998 % 7 = 3.
    EXPECT_EQ(static_cast<int32_t>((count - 2) % 7), info.m_images[count - 2].m_bankNo);
    // The limit is far above the expected second, so a slow machine passes while a scan per
    // section does not.
    EXPECT_LT(seconds, 20.0);
}

TEST(FwUpdateInfo, FileHoldsTheTextAlone) {
    testsupport::TempFolder folder("kelm-fwinfo");
    ZkFwUpdateInfo info;
    info.m_header.m_readerType = 77;
    info.m_images.emplace_back();
    info.m_images[0].m_controllerType = 2;
    ASSERT_TRUE(info.toFile(folder.file("info.txt")));

    std::string onDisk;
    FILE* f = std::fopen(folder.file("info.txt").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // A single read is enough while the text of one image stays within 4096 bytes; a longer text
    // would arrive cut off and fail the comparison.
    char buffer[4096];
    onDisk.append(buffer, std::fread(buffer, 1, sizeof(buffer), f));
    std::fclose(f);
    EXPECT_EQ(info.toString(), onDisk);

    ZkFwUpdateInfo back;
    ASSERT_TRUE(back.fromFile(folder.file("info.txt")));
    EXPECT_EQ(77u, back.m_header.m_readerType);
    ASSERT_EQ(1u, back.m_images.size());

    EXPECT_FALSE(back.fromFile(folder.file("missing.txt")));
    EXPECT_FALSE(info.toFile(folder.file("no/such/folder/info.txt")));
    // On Linux this device can be opened but refuses written data as if the disk were full, so
    // toFile must notice a failed write and not just a failed open.
    EXPECT_FALSE(info.toFile("/dev/full"));
}
