// The reader configuration file: what the writer produces is checked by
// outside readers (xmllint, Python's ElementTree), a file written by Python
// loads into the expected images, new files are private to their owner, and
// damaged files are refused with the XML layer's codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "IntCfgMem.h"
#include "IntRdrBase.h"
#include "KelmCustomXmlData.h"
#include "KelmRdrId.h"

using KELM::CustomXmlData;
using KELM::Internal::ConfigMemory;
using KELM::Internal::ReaderBase;
using Bytes = std::vector<unsigned char>;

namespace {

const std::string kTool = KELM_CONFIG_FILE_TOOL;

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/cfgfileXXXXXX";
        const char* d = ::mkdtemp(tmpl);
        path = d != nullptr ? d : "";
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs a command; its standard output and exit code.
int run(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveCommand(const std::string& name) {
    std::string out;
    return run("command -v " + name + " >/dev/null 2>&1 && echo yes", out) == 0 && out == "yes\n";
}

unsigned fileMode(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
    return st.st_mode & 07777;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

Bytes pattern(uint32_t page, uint32_t size) {
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(page * 37 + i * 11 + 0xA0);
    return b;
}

// An unconnected reader core of the type with the given pages valid.
void fill(ReaderBase& reader, bool eeprom, const std::vector<uint32_t>& pages) {
    ConfigMemory& m = reader.getConfigMemory(eeprom);
    for (uint32_t p : pages) {
        ASSERT_TRUE(m.putPage(p, pattern(p + (eeprom ? 0 : 100), m.pageSize)));
        m.setPageValid(p);
    }
}

std::vector<uint32_t> validPages(const ConfigMemory& m) {
    std::vector<uint32_t> out;
    for (uint32_t p = 0; p < m.pageCount; ++p)
        if (m.isPageValid(p)) out.push_back(p);
    return out;
}

class ConfigFile : public ::testing::Test {
protected:
    TempDir dir;
    CustomXmlData items() {
        CustomXmlData d;
        d.appName = "cfg tool";
        d.appVersion = "3.1";
        d.comment = "bench <A> & line";
        return d;
    }
};

TEST_F(ConfigFile, SavedFilePassesOutsideReadersAndLoadsBack) {
    struct Case {
        uint32_t type;
        std::vector<uint32_t> eeprom, ram;
        std::string expected;  // the Python reader's summary
    };
    const std::vector<Case> cases = {
        {86, {0, 5, 63}, {1, 2}, "Reader EEPROM-Parameter 64 16 0,5,63\nReader RAM-Parameter 64 16 1,2\n"},
        {140, {0, 143}, {}, "Reader EEPROM-Parameter 144 64 0,143\n"},
        {43, {}, {}, "Reader EEPROM-Parameter 91 32 \nReader RAM-Parameter 91 32 \n"},
    };
    const bool xmllint = haveCommand("xmllint");
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        ReaderBase writer(KELM::BiDirectional);
        ASSERT_EQ(0, writer.setReaderType(c.type));
        fill(writer, true, c.eeprom);
        fill(writer, false, c.ram);
        const std::string path = dir.file("t" + std::to_string(c.type) + ".xml");
        ASSERT_EQ(0, writer.serializeToFile(path, items()));
        EXPECT_EQ(0, writer.getLastResult());

        std::string out;
        if (xmllint) {
            EXPECT_EQ(0, run("xmllint --noout '" + path + "' 2>&1", out)) << out;
        }
        ASSERT_EQ(0, run("python3 '" + kTool + "' check '" + path + "'", out)) << out;
        EXPECT_EQ(c.expected, out);

        ReaderBase reader(KELM::BiDirectional);
        CustomXmlData back;
        ASSERT_EQ(0, reader.deserializeFromFile(path, back));
        EXPECT_EQ(c.type, reader.getReaderType());
        EXPECT_EQ("cfg tool", back.appName);
        EXPECT_EQ("3.1", back.appVersion);
        EXPECT_EQ("bench <A> & line", back.comment);
        for (bool eeprom : {true, false}) {
            const ConfigMemory& a = writer.getConfigMemory(eeprom);
            const ConfigMemory& b = reader.getConfigMemory(eeprom);
            EXPECT_EQ(validPages(a), validPages(b));
            EXPECT_EQ(a.bytes, b.bytes);
        }
    }
}

// Every reader type the reader core knows loads back the file saved for it:
// the type, both images' geometry, valid pages and every byte. A type
// without a configuration memory saves no block for it and loads without
// one. The RAM image of a type without RAM configuration that a restore
// filled from the EEPROM image is no data of the reader: it is not saved.
TEST_F(ConfigFile, EveryReaderTypeLoadsWhatItSaved) {
    const uint32_t types[] = {16,  31,  33,  43,  44,  45,  50,  51,  52,  54,  60,  61,  62,  63,  64,
                              76,  77,  78,  82,  83,  84,  85,  86,  89,  91,  94,  100, 101, 111, 113,
                              114, 115, 116, 130, 131, 140, 141, 303, 351, 396, 398, 607, 652, 654, 863};
    for (const uint32_t type : types) {
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (mirrored ? " after a restore" : ""));
            ReaderBase writer(KELM::BiDirectional);
            ASSERT_EQ(0, writer.setReaderType(type));
            for (const bool eeprom : {true, false}) {
                const ConfigMemory& m = writer.getConfigMemory(eeprom);
                std::vector<uint32_t> pages;
                for (uint32_t p = eeprom ? 0 : 1; p < m.pageCount; p += 2) pages.push_back(p);
                fill(writer, eeprom, pages);
            }
            const bool ramConfiguration = writer.getConfigMemory(false).pageCount != 0;
            if (mirrored) {
                if (ramConfiguration) continue;
                writer.getConfigMemory(false) = writer.getConfigMemory(true);
            }
            const std::string path = dir.file("type" + std::to_string(type) + ".xml");
            ASSERT_EQ(0, writer.serializeToFile(path, items()));
            std::ifstream saved(path);
            const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
            EXPECT_EQ(ramConfiguration, text.find("Reader RAM-Parameter") != std::string::npos);

            ReaderBase reader(KELM::BiDirectional);
            CustomXmlData back;
            ASSERT_EQ(0, reader.deserializeFromFile(path, back));
            EXPECT_EQ(type, reader.getReaderType());
            EXPECT_EQ("cfg tool", back.appName);
            ReaderBase fresh(KELM::BiDirectional);
            ASSERT_EQ(0, fresh.setReaderType(type));
            for (const bool eeprom : {true, false}) {
                SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
                const ConfigMemory& a =
                    eeprom || ramConfiguration ? writer.getConfigMemory(eeprom) : fresh.getConfigMemory(false);
                const ConfigMemory& b = reader.getConfigMemory(eeprom);
                EXPECT_EQ(a.pageCount, b.pageCount);
                EXPECT_EQ(a.pageSize, b.pageSize);
                EXPECT_EQ(validPages(a), validPages(b));
                EXPECT_EQ(a.bytes, b.bytes);
            }
        }
    }
}

// Files an earlier build saved for a type without RAM configuration after a
// restore carry a RAM block; they load, the block left unread.
TEST_F(ConfigFile, EarlierFileWithRamBlockOfTypeWithoutRamLoads) {
    const std::string path = dir.file("earlier140.xml");
    const std::string page0 = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"
                              "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDD";
    std::string out;
    ASSERT_EQ(0, run("python3 '" + kTool + "' write '" + path + "' 140 E:144:64 0=" + page0 + " R:144:64 0=" +
                         page0,
                     out))
        << out;
    ReaderBase reader(KELM::BiDirectional);
    CustomXmlData d;
    ASSERT_EQ(0, reader.deserializeFromFile(path, d));
    EXPECT_EQ(140u, reader.getReaderType());
    EXPECT_EQ((std::vector<uint32_t>{0}), validPages(reader.getConfigMemory(true)));
    Bytes page;
    ASSERT_TRUE(reader.getConfigMemory(true).getPage(0, page));
    EXPECT_EQ(0xDD, page[61]);
    EXPECT_EQ(0u, reader.getConfigMemory(false).pageCount);
}

TEST_F(ConfigFile, NewFileIsPrivateAndExistingFileKeepsItsMode) {
    ReaderBase reader(KELM::BiDirectional);
    ASSERT_EQ(0, reader.setReaderType(86));
    const mode_t old = ::umask(0);  // the creation mode alone decides
    const std::string fresh = dir.file("fresh.xml");
    EXPECT_EQ(0, reader.serializeToFile(fresh, items()));
    EXPECT_EQ(0600u, fileMode(fresh));

    const std::string shared = dir.file("shared.xml");
    writeText(shared, "old");
    ASSERT_EQ(0, ::chmod(shared.c_str(), 0644));
    EXPECT_EQ(0, reader.serializeToFile(shared, items()));
    EXPECT_EQ(0644u, fileMode(shared));
    ::umask(old);
    std::string out;
    EXPECT_EQ(0, run("python3 '" + kTool + "' check '" + shared + "'", out)) << out;
}

TEST_F(ConfigFile, FileWrittenByPythonLoadsIntoTheImages) {
    const std::string path = dir.file("py.xml");
    std::string out;
    ASSERT_EQ(0, run("python3 '" + kTool + "' write '" + path +
                         "' 86 E:64:16 0=000102030405060708090a0b0c0d 7=ffFF00000000000000000000001E"
                         " R:64:16 63=11111111111111111111111111AB",
                     out))
        << out;
    ReaderBase reader(KELM::BiDirectional);
    CustomXmlData d;
    d.comment = "kept";
    ASSERT_EQ(0, reader.deserializeFromFile(path, d));
    EXPECT_EQ(86u, reader.getReaderType());
    EXPECT_EQ("table writer", d.appName);
    EXPECT_EQ("2.5", d.appVersion);
    EXPECT_EQ("kept", d.comment);  // no "comment" element

    const ConfigMemory& e = reader.getConfigMemory(true);
    const ConfigMemory& r = reader.getConfigMemory(false);
    EXPECT_EQ((std::vector<uint32_t>{0, 7}), validPages(e));
    EXPECT_EQ((std::vector<uint32_t>{63}), validPages(r));
    Bytes page;
    ASSERT_TRUE(e.getPage(0, page));
    EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), page);
    ASSERT_TRUE(e.getPage(7, page));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1E}), page);
    ASSERT_TRUE(r.getPage(63, page));
    EXPECT_EQ(0xAB, page[13]);
}

// A small file of the type: the EEPROM block given, an empty RAM block.
std::string fixture(const std::string& type, const std::string& blockAttrs, const std::string& pages,
                     const std::string& docType = "Reader Configuration File", const std::string& version = "1.0",
                     bool withType = true) {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<ARVO>\n<file-header>\n";
    s += "<document-type>" + docType + "</document-type>\n<document-version>" + version +
         "</document-version>\n<reader-family>PEXO</reader-family>\n";
    if (withType) s += "<reader-type>" + type + "</reader-type>\n";
    s += "<program-name>fixture</program-name>\n</file-header>\n";
    s += "<data-array name=\"Reader EEPROM-Parameter\" " + blockAttrs + ">\n" + pages + "</data-array>\n";
    // An empty RAM block, read only for a type whose RAM image has pages.
    s += "<data-array name=\"Reader RAM-Parameter\" blocks=\"64\" size=\"16\">\n</data-array>\n</ARVO>\n";
    return s;
}

std::string page14(const std::string& p, const std::string& b0 = "01") {
    std::string s = "<CFG" + p + " b0=\"" + b0 + "\"";
    for (int i = 1; i < 16; ++i) s += " b" + std::to_string(i) + "=\"" + (i < 14 ? "0A" : "00") + "\"";
    return s + "/>\n";
}

// Each file is refused with its code, and the reader's last error text is
// that code's text, not the communication library's.
TEST_F(ConfigFile, DamagedFilesAreRefused) {
    const std::string ok = "blocks=\"64\" size=\"16\"";
    const std::string notFound = "Element not found";
    const std::string badData = "Configuration file: configuration data unusable";
    const std::string badBlocks = "Attribute not found";
    struct Case {
        const char* what;
        std::string text;
        int expected;
        std::string errorText;
    };
    const std::vector<Case> cases = {
        {"accepted", fixture("86", ok, page14("3")), 0, "Ok"},
        {"lower-case hex accepted", fixture("86", ok, page14("3", "ff")), 0, "Ok"},
        {"hex reader type", fixture("0x56", ok, page14("3")), 0, "Ok"},
        {"reader type beyond 32 bits", fixture("4294967382", ok, page14("3")), -522,
         "Configuration file: no reader type"},
        {"hex reader type beyond 32 bits", fixture("0x100000056", ok, page14("3")), -522,
         "Configuration file: no reader type"},
        {"negative reader type", fixture("-4294967210", ok, page14("3")), -522, "Configuration file: no reader type"},
        {"size 10", fixture("86", "blocks=\"64\" size=\"10\"", page14("3")), -524, badData},
        {"size 16 for 62-byte pages", fixture("140", "blocks=\"144\" size=\"16\"", page14("3")), -524, badData},
        {"size not a number", fixture("86", "blocks=\"64\" size=\"16x\"", page14("3")), -524, badData},
        {"size beyond 32 bits", fixture("86", "blocks=\"64\" size=\"4294967312\"", page14("3")), -524, badData},
        {"size missing", fixture("86", "blocks=\"64\"", page14("3")), -524, badData},
        {"blocks 0", fixture("86", "blocks=\"0\" size=\"16\"", page14("3")), -506, badBlocks},
        {"blocks not a number", fixture("86", "blocks=\"sixty\" size=\"16\"", page14("3")), -506, badBlocks},
        {"blocks beyond 32 bits", fixture("86", "blocks=\"2147483648\" size=\"16\"", page14("3")), -506, badBlocks},
        {"size in place of blocks", fixture("86", "size=\"16\" blocks=\"64\"", page14("3")), -506, badBlocks},
        {"one-character byte", fixture("86", ok, page14("3", "1")), -524, badData},
        {"three-character byte", fixture("86", ok, page14("3", "001")), -524, badData},
        {"no hex digits", fixture("86", ok, page14("3", "ZZ")), -524, badData},
        {"sign in byte", fixture("86", ok, page14("3", "-1")), -524, badData},
        {"missing b attribute", fixture("86", ok, "<CFG3 b0=\"01\" b1=\"02\"/>\n"), -524, badData},
        {"wrongly named attribute", fixture("86", ok, "<CFG3 b1=\"01\"/>\n"), -524, badData},
        {"unknown type has no pages", fixture("9999", ok, page14("0")), -524, badData},
        {"document version", fixture("86", ok, page14("3"), "Reader Configuration File", "1.00"), -507,
         "Configuration file: document version is not 1.0"},
        {"document type", fixture("86", ok, page14("3"), "Reader Configuration File ", "1.0"), -509,
         "Configuration file: not a reader configuration file"},
        {"reader type missing", fixture("86", ok, page14("3"), "Reader Configuration File", "1.0", false), -522,
         "Configuration file: no reader type"},
        {"no declaration", "<ARVO>\n</ARVO>\n", -500, "Not an XML document"},
        {"no ARVO", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<OTHER/>\n", -501,
         "No ARVO root element"},
        {"no file header", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<ARVO>\n</ARVO>\n", -503,
         notFound},
        {"malformed start tag",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<ARVO>\n<file-header>\n"
         "<document-type!>Reader Configuration File</document-type>\n</file-header>\n</ARVO>\n",
         -504, "Element malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bad.xml");
        writeText(path, c.text);
        ReaderBase reader(KELM::BiDirectional);
        CustomXmlData d;
        d.appName = "caller";
        EXPECT_EQ(c.expected, reader.deserializeFromFile(path, d));
        EXPECT_EQ(c.expected, reader.getLastResult());
        EXPECT_EQ(c.errorText, reader.getLastErrorText());
        if (c.expected == 0) {
            EXPECT_EQ((std::vector<uint32_t>{3}), validPages(reader.getConfigMemory(true)));
            Bytes page;
            ASSERT_TRUE(reader.getConfigMemory(true).getPage(3, page));
            EXPECT_EQ(c.text.find("\"ff\"") != std::string::npos ? 0xFF : 0x01, page[0]);
        }
        if (c.expected == -522) {
            EXPECT_EQ("caller", d.appName);  // items untouched before the type
        }
    }
    ReaderBase reader(KELM::BiDirectional);
    CustomXmlData d;
    EXPECT_EQ(-514, reader.deserializeFromFile(dir.file("absent.xml"), d));
    EXPECT_EQ("File cannot be opened", reader.getLastErrorText());
    EXPECT_EQ("LibError=-514: File cannot be opened", reader.errorToLogString());
}

// A reader core of type 140 with page 9 of its EEPROM image valid, and the
// same after a load that failed.
struct Before {
    uint32_t type;
    ZkWipedBytes eeprom;
    std::vector<uint32_t> valid;
    explicit Before(ReaderBase& reader)
        : type(reader.getReaderType()),
          eeprom(reader.getConfigMemory(true).bytes),
          valid(validPages(reader.getConfigMemory(true))) {}
    bool same(ReaderBase& reader) const {
        return type == reader.getReaderType() && eeprom == reader.getConfigMemory(true).bytes &&
               valid == validPages(reader.getConfigMemory(true));
    }
};

// A page element that is there but cannot be read, or anything else in a
// block than page elements, fails the load with -524, and a failed load
// changes nothing: neither the reader type nor the images nor the items.
// An absent page and an empty block are no fault.
TEST_F(ConfigFile, DamagedBlockFailsTheLoadAndChangesNothing) {
    const std::string ok = "blocks=\"64\" size=\"16\"";
    std::string lostQuote = page14("3");
    lostQuote.erase(lostQuote.find("\"0A\"") + 3, 1);  // b1="0A b2="0A" ...
    std::string lostOpen = page14("3").substr(1);         // the line is text now
    std::string lostClose = page14("3");
    lostClose.replace(lostClose.find("/>"), 2, ">");      // never ends
    std::string spaceInName = page14("3");
    spaceInName.replace(0, 4, "<CFG 3");
    struct Case {
        const char* what;
        std::string pages;
        int expected;
    };
    const std::vector<Case> cases = {
        {"absent page", page14("2") + page14("5"), 0},
        {"empty block", "", 0},
        {"comment in block", page14("2") + "<!-- kept by hand -->\n" + page14("5"), 0},
        {"quote lost", page14("2") + lostQuote + page14("5"), -524},
        {"start lost", page14("2") + lostOpen + page14("5"), -524},
        {"end lost", page14("2") + lostClose + page14("5"), -524},
        {"blank in name", page14("2") + spaceInName + page14("5"), -524},
        {"leading zero", page14("2") + page14("05"), -524},
        {"page twice", page14("2") + page14("2", "02"), -524},
        {"page beyond blocks", page14("2") + page14("64"), -524},
        {"other element", page14("2") + "<junk a=\"1\"/>\n", -524},
        {"junk only", "<junk/>\n<junk>x</junk>\n", -524},
        {"text in block", page14("2") + "stray\n", -524},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("block.xml");
        writeText(path, fixture("86", ok, c.pages));
        ReaderBase reader(KELM::BiDirectional);
        ASSERT_EQ(0, reader.setReaderType(140));
        fill(reader, true, {9});
        const Before before(reader);
        CustomXmlData d;
        d.appName = "caller";
        EXPECT_EQ(c.expected, reader.deserializeFromFile(path, d));
        if (c.expected != 0) {
            EXPECT_TRUE(before.same(reader));
            EXPECT_EQ("caller", d.appName);
            continue;
        }
        EXPECT_EQ(86u, reader.getReaderType());
        EXPECT_EQ("fixture", d.appName);
        std::vector<uint32_t> expected;
        if (!c.pages.empty()) expected = {2, 5};
        EXPECT_EQ(expected, validPages(reader.getConfigMemory(true)));
    }
}

// A failed load while a reader core of the file's type holds pages keeps
// them, the failed page and the pages read before it included.
TEST_F(ConfigFile, FailedLoadKeepsTheImages) {
    ReaderBase reader(KELM::BiDirectional);
    ASSERT_EQ(0, reader.setReaderType(86));
    fill(reader, true, {2, 5, 7});
    const Before before(reader);
    const std::string path = dir.file("half.xml");
    writeText(path, fixture("86", "blocks=\"64\" size=\"16\"", page14("2", "33") + page14("5", "1")));
    CustomXmlData d;
    EXPECT_EQ(-524, reader.deserializeFromFile(path, d));
    EXPECT_TRUE(before.same(reader));
}

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The reader's own texts in the information report are saved whatever
// bytes they hold: bytes that are no UTF-8 and characters XML cannot carry
// become U+FFFD, and the file stays well-formed.
TEST_F(ConfigFile, ReaderTextsAreSavedWithUnwritableCharactersReplaced) {
    ReaderBase reader(KELM::BiDirectional);
    KELM::ReaderIdentification id;
    id.readerTypeLow = 86;
    id.scannerId = std::string("ID\x01\x1F-caf\xE9-\xC3\xA9");
    reader.setReaderId(id);
    ASSERT_EQ(86u, reader.getReaderType());
    const std::string path = dir.file("report.xml");
    ASSERT_EQ(0, reader.serializeToFile(path, items()));
    const std::string text = readAll(path);
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_NE(std::string::npos, text.find("ID" + fffd + fffd + "-caf" + fffd + "-\xC3\xA9\n")) << text;
    std::string out;
    if (haveCommand("xmllint")) {
        EXPECT_EQ(0, run("xmllint --noout '" + path + "' 2>&1", out)) << out;
    }
    CustomXmlData back;
    EXPECT_EQ(0, ReaderBase(KELM::BiDirectional).deserializeFromFile(path, back));
}

// The application's items are read back by a load: one that is no UTF-8 or
// holds a control character fails the save with -516 and leaves an older
// file as it was; blanks are a value and come back as saved.
TEST_F(ConfigFile, ApplicationTextsSaveAsTheyAreOrNotAtAll) {
    ReaderBase reader(KELM::BiDirectional);
    ASSERT_EQ(0, reader.setReaderType(86));
    const std::string path = dir.file("items.xml");
    struct Case {
        const char* what;
        std::string appName, appVersion, comment;
        int expected;
    };
    const std::vector<Case> cases = {
        {"latin-1 name", "caf\xE9", "1", "", -516},
        {"truncated sequence in version", "n", "1\xC3", "", -516},
        {"control character in comment", "n", "1", "a\x01b", -516},
        {"blanks", "  ", " \t ", "   ", 0},
        {"utf-8 and markup", "caf\xC3\xA9", "<1&2>", "\xF0\x9F\x93\xA1 'q' \"d\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(path, "old");
        CustomXmlData d;
        d.appName = c.appName;
        d.appVersion = c.appVersion;
        d.comment = c.comment;
        EXPECT_EQ(c.expected, reader.serializeToFile(path, d));
        if (c.expected != 0) {
            EXPECT_EQ("old", readAll(path));
            continue;
        }
        CustomXmlData back;
        ASSERT_EQ(0, ReaderBase(KELM::BiDirectional).deserializeFromFile(path, back));
        EXPECT_EQ(c.appName, back.appName);
        EXPECT_EQ(c.appVersion, back.appVersion);
        EXPECT_EQ(c.comment, back.comment);
    }
}

// Saving over a file keeps its owner, group and mode (the owner can be set
// by root only). A file with another hard link is written in place: both
// names show the new contents.
TEST_F(ConfigFile, SaveOverAFileKeepsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "setting another owner needs root";
    ReaderBase reader(KELM::BiDirectional);
    ASSERT_EQ(0, reader.setReaderType(86));
    const std::string path = dir.file("owned.xml");
    writeText(path, "old");
    ASSERT_EQ(0, ::chown(path.c_str(), 1000, 1001));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    const std::string link = dir.file("link.xml");
    ASSERT_EQ(0, ::link(path.c_str(), link.c_str()));
    ASSERT_EQ(0, reader.serializeToFile(path, items()));
    struct stat st{};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(1000u, st.st_uid);
    EXPECT_EQ(1001u, st.st_gid);
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(2u, st.st_nlink);
    EXPECT_EQ(readAll(path), readAll(link));
    CustomXmlData back;
    EXPECT_EQ(0, ReaderBase(KELM::BiDirectional).deserializeFromFile(path, back));
}

}  // namespace

// A save before any page was read or loaded is still a save: with the reader
// type known the file holds the header and an empty block per image, which
// loads back with no valid page (so a later complete write has nothing to
// send); before the reader type is known it holds the header alone, which a
// load refuses (-506, no page block).
TEST_F(ConfigFile, ASaveWithNoPageHoldsEmptyBlocks) {
    ReaderBase typed(KELM::BiDirectional);
    ASSERT_EQ(0, typed.setReaderType(82));
    const std::string path = dir.file("empty.xml");
    ASSERT_EQ(0, typed.serializeToFile(path, items()));
    std::ifstream saved(path);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("Reader EEPROM-Parameter"));
    EXPECT_EQ(std::string::npos, text.find("<CFG"));
    ReaderBase reader(KELM::BiDirectional);
    CustomXmlData back;
    ASSERT_EQ(0, reader.deserializeFromFile(path, back));
    EXPECT_EQ(82u, reader.getReaderType());
    EXPECT_TRUE(validPages(reader.getConfigMemory(true)).empty());
    EXPECT_TRUE(validPages(reader.getConfigMemory(false)).empty());

    ReaderBase untyped(KELM::BiDirectional);
    const std::string bare = dir.file("bare.xml");
    ASSERT_EQ(0, untyped.serializeToFile(bare, items()));
    ReaderBase other(KELM::BiDirectional);
    EXPECT_EQ(-506, other.deserializeFromFile(bare, back));
}
