// The update-file bodies of version 1 and 2 against files that
// makeXmlUpdateFile.py writes with xml.etree, base64 and crcmod, read with
// and without data; files the library writes are checked with xmllint and
// read back by Python and by the library.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "FwUpdateDecode.h"
#include "KELM_XmlParser_FwUpdateFile.h"
#include "KELM_XmlParser_FwUpdateFileV2.h"
#include "SHA256.h"
#include "xmlFilesTestUtil.h"

using namespace fwxmltest;
using KELM::Internal::FwUpdateControllerImage;
using KELM::Internal::FwUpdateDecode;

namespace {

using Values = std::map<std::string, std::string>;

const std::string kKey = KELM_XML_CHECKSUM_KEY;

Values parseManifest(const std::string& text) {
    Values values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find('=');
        if (at != std::string::npos) values[line.substr(0, at)] = line.substr(at + 1);
    }
    return values;
}

std::string generator() { return python() + " '" KELM_FW_TEST_DIR "/makeXmlUpdateFile.py'"; }

// Writes the case's file to path; the values the file holds.
Values generate(const std::string& name, const std::string& path) {
    std::string out;
    EXPECT_EQ(0, run(generator() + " '" + path + "' '" + name + "'", &out)) << name;
    return parseManifest(out);
}

// The values Python reads from a file.
Values pythonReads(const std::string& path) {
    std::string out;
    EXPECT_EQ(0, run(generator() + " --check '" + path + "'", &out)) << path;
    return parseManifest(out);
}

std::string sha256(const unsigned char* data, std::size_t size) {
    SHA256 sha;
    sha.update(data, size);
    std::unique_ptr<unsigned char[]> digest(sha.digest());
    return SHA256::toString(digest.get());
}

// The binary an image text describes, through the decoder of its format.
void addBinary(Values& v, const std::string& key, const unsigned char* data, uint32_t size,
               const std::string& format) {
    unsigned char* copy = new unsigned char[size];
    std::copy(data, data + size, copy);
    FwUpdateControllerImage image(copy, size, -1);
    const bool ok = format == "s37"    ? FwUpdateDecode::mhexFileDecodeS37(&image)
                    : format == "s28"  ? FwUpdateDecode::mhexFileDecode(&image)
                                       : FwUpdateDecode::intelHexFileDecode(&image);
    if (!ok) return;
    v[key + "format"] = format;
    v[key + "binary.sha256"] = sha256(image.data, image.size);
    v[key + "binary.size"] = std::to_string(image.size);
}

// The parsed data in the generator's terms. expected supplies the image
// formats for the decoder.
Values parsed(KELM_XmlParser_Base& p, bool version2, const Values& expected) {
    Values v;
    auto number = [&v](const std::string& key, uint64_t value) { v[key] = std::to_string(value); };
    number("checksum", p.fileChecksum);
    number("docVersion", p.docVersion);
    number("minToolVersion", p.minToolVersion);
    number("readerType", p.readerType);
    for (const auto& m : p.minVersions) {
        number("minVersion." + std::to_string(m.first), m.second);
        EXPECT_TRUE(p.hasMinVersion[m.first - 1]);
    }
    if (p.hasDeviceId) number("deviceId", p.deviceId);
    if (p.hasCustomerId) number("customerId", p.customerId);
    if (p.hasReaderFunctions) number("readerFunctions", p.readerFunctions);
    if (p.hasTransponderDriver) number("transponderDriver", p.transponderDriver);
    if (p.hasRegion) number("regionCode", p.regionCode);
    if (p.hasPortTypes) number("portTypes", p.portTypes);
    if (p.hasFirmwareIdentifier) v["firmwareIdentifier"] = p.firmwareIdentifier;
    EXPECT_EQ(p.hasOptional, !p.optionals.empty());
    for (std::size_t i = 0; i < p.optionals.size(); ++i) v["optional." + std::to_string(i)] = p.optionals[i];
    if (version2) {
        auto list = [](const std::vector<unsigned char>& values) {
            std::string text;
            for (unsigned char x : values) text += (text.empty() ? "" : ",") + std::to_string(x);
            return text;
        };
        v["revisions"] = list(p.readerRevisions);
        v["assemblies"] = list(p.readerAssemblies);
    } else {
        EXPECT_TRUE(p.readerRevisions.empty() && p.readerAssemblies.empty() && !p.hasReaderRevisions);
    }
    number("controllers", p.updateDataList.size());
    for (std::size_t i = 0; i < p.updateDataList.size(); ++i) {
        const KELM_FW_UPD_DATA& r = *p.updateDataList[i];
        const std::string k = "controller." + std::to_string(i) + ".";
        number(k + "type", r.controllerType);
        number(k + "subType", r.controllerSubType);
        number(k + "accReset", r.accReset);
        number(k + "rfcReset", r.rfcReset);
        v[k + "firmwareVersion"] = r.firmwareVersion;
        number(k + "checksum", r.controllerChecksum);
        if (r.hasBankNumber) number(k + "bankNumber", r.bankNumber);
        if (!r.firmwareFile.empty()) v[k + "firmwareFile"] = r.firmwareFile;
        if (r.hasOptionalInfo) {
            number(k + "manufacturerId", r.manufacturerId);
            number(k + "chipTypeId", r.chipTypeId);
            number(k + "revisionCode", r.revisionCode);
            number(k + "verifyRevisionCode", r.verifyRevisionCode);
            number(k + "flashSize", r.flashSize);
            number(k + "verifyFlashSize", r.verifyFlashSize);
        }
        number(k + "dataLength", r.dataLength);
        EXPECT_EQ(r.isPartitioned, r.dataLength == 0) << k;
        auto image = [&](const std::string& key, const unsigned char* data, uint32_t size) {
            if (data == nullptr) return;
            v[key + "sha256"] = sha256(data, size);
            number(key + "size", size);
            const auto format = expected.find(key + "format");
            if (format != expected.end()) addBinary(v, key, data, size, format->second);
        };
        image(k + "image.", r.imageData, r.imageDataSize);
        for (const auto& part : r.partitionChecksum) {
            const std::string q = k + "partition." + std::to_string(part.first) + ".";
            number(q + "checksum", part.second);
            number(q + "dataLength", r.partitionDataLength.at(part.first));
            const auto data = r.partitionData.find(part.first);
            if (data != r.partitionData.end())
                image(q, data->second, r.partitionDataSize.at(part.first));
        }
    }
    return v;
}

// What a read without data must give: everything but the images.
Values withoutImages(Values v) {
    for (auto it = v.begin(); it != v.end();) {
        const std::string& k = it->first;
        const bool imageKey = k.find(".image.") != std::string::npos ||
                              (k.find(".partition.") != std::string::npos &&
                               (k.find(".sha256") != std::string::npos || k.find(".size") != std::string::npos ||
                                k.find(".format") != std::string::npos));
        it = imageKey ? v.erase(it) : std::next(it);
    }
    return v;
}

Values without(Values v, std::initializer_list<const char*> keys) {
    for (const char* k : keys) v.erase(k);
    return v;
}

std::unique_ptr<KELM_XmlParser_Base> parserFor(const std::string& name) {
    std::unique_ptr<KELM_XmlParser_Base> p;
    if (name.compare(0, 2, "v1") == 0) p.reset(new KELM_XmlParser_FwUpdateFile());
    else p.reset(new KELM_XmlParser_FwUpdateFileV2());
    p->toolVersion = 0x0A01;  // as the update-file model sets it
    return p;
}

// ---- generated files ------------------------------------------------------------------------

constexpr int kSkip = 1;  // the path is not meaningful for this file

struct FileCase {
    const char* name;
    int full;    // result with data
    int noData;  // result without data
    bool key;    // read with the library's checksum key (else with none)
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The same cases for both versions; the prefix chooses the parser.
const FileCase kBothVersions[] = {
    {"full", 0, 0, true},
    {"minimal", 0, 0, true},              // no controller, only what is required
    {"no-key", 0, 0, false},              // the checksum without key
    {"utf8-texts", 0, 0, true},           // texts beyond ASCII in and out as UTF-8
    {"partitions-321", 0, 0, true},       // written 3, 1, 2: stored by number
    // A decoded image or partition must be as long as its data-length says;
    // without data nothing is decoded to compare.
    {"partitions-size-0", KELM_XML_ERR_DATA_LENGTH, 0, true},
    {"image-cut", KELM_XML_ERR_DATA_LENGTH, 0, true},
    {"ports-words", 0, 0, true},          // TCP and LAN one bit, an unknown word none
    {"order-device-id", 0, 0, true},      // a device-id before the minimum versions is passed by
    {"number-no-digits", KELM_XML_ERR_DAMAGED_VALUE, KELM_XML_ERR_DAMAGED_VALUE, true},
    {"verify-other", 0, 0, true},         // another first attribute, or verify="2": not verified
    {"wrapped-base64", 0, kSkip, true},   // Base64 over several lines and padded
    {"lines-149", 0, 0, true},
    {"lines-150", 0, KELM_XML_ERR_NOT_XML, true},
    {"wrong-key", KELM_XML_ERR_FILE_CHECKSUM, KELM_XML_ERR_FILE_CHECKSUM, true},
    {"partitions-twice", KELM_XML_ERR_PARTITION_TWICE, KELM_XML_ERR_PARTITION_TWICE, true},
    {"partition-attribute", KELM_XML_ERR_PARTITION_NO, KELM_XML_ERR_PARTITION_NO, true},
    {"empty-data", KELM_XML_ERR_EMPTY_VALUE, 0, true},  // the image line is not read without data
    {"controller-no-version", KELM_XML_ERR_NOT_FOUND, KELM_XML_ERR_NOT_FOUND, true},
    {"kind-ledc", KELM_XML_ERR_ATTRIBUTE, KELM_XML_ERR_ATTRIBUTE, true},
    {"kind-attribute", KELM_XML_ERR_ATTRIBUTE, KELM_XML_ERR_ATTRIBUTE, true},
    {"order-type-first", KELM_XML_ERR_NOT_FOUND, KELM_XML_ERR_NOT_FOUND, true},
    {"root-attribute", 0, KELM_XML_ERR_NO_ARVO, true},  // only the line scan wants the bare tag
    {"bad-utf8-data", KELM_XML_ERR_CHARACTER, 0, true},  // the image line is not read without data
    {"bad-utf8-line", KELM_XML_ERR_CHARACTER, KELM_XML_ERR_CHARACTER, true},
};

const FileCase kOneVersion[] = {
    {"v2-tool-10.2", KELM_XML_ERR_TOOL_VERSION, KELM_XML_ERR_TOOL_VERSION, true},
    {"v2-doc-2.1", KELM_XML_ERR_DOC_VERSION, KELM_XML_ERR_DOC_VERSION, true},  // passes the line scan only
    {"v2-no-revision", KELM_XML_ERR_NOT_FOUND, KELM_XML_ERR_NOT_FOUND, true},
    {"v1-doc-1.2", 0, 0, true},  // one port code in the checksum instead of the mask
    {"v1-doc-1.1", KELM_XML_ERR_DOC_VERSION, KELM_XML_ERR_DOC_VERSION, true},
    {"v1-revision-ignored", 0, 0, true},
};

std::vector<FileCase> allCases() {
    static std::vector<std::string> names;  // keeps the prefixed names alive
    std::vector<FileCase> cases;
    names.reserve(2 * std::size(kBothVersions));
    for (const char* prefix : {"v1-", "v2-"}) {
        for (const FileCase& c : kBothVersions) {
            names.push_back(prefix + std::string(c.name));
            cases.push_back({names.back().c_str(), c.full, c.noData, c.key});
        }
    }
    cases.insert(cases.end(), std::begin(kOneVersion), std::end(kOneVersion));
    return cases;
}

class GeneratedFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(GeneratedFile, ReadsWithAndWithoutData) {
    const FileCase& c = GetParam();
    const bool version2 = c.name[1] == '2';
    testsupport::TempFolder dir("kelm-fwxmlv");
    const std::string path = dir.file("update.xml");
    const Values expected = without(generate(c.name, path), {"version"});
    ASSERT_FALSE(expected.empty());
    const std::string key = c.key ? kKey : std::string();

    for (const bool withData : {true, false}) {
        SCOPED_TRACE(withData ? "with data" : "without data");
        const int code = withData ? c.full : c.noData;
        if (code == kSkip) continue;
        auto p = parserFor(c.name);
        ASSERT_EQ(code, p->SerializeIn(path, "", "", key, withData));
        EXPECT_EQ(code, p->lastError);
        if (code != 0) {
            // No record survives a failure.
            EXPECT_TRUE(p->updateDataList.empty());
            EXPECT_TRUE(p->updateDataByType.empty());
            continue;
        }
        EXPECT_STREQ("Reader Firmware Update File", p->docType);
        const Values got = parsed(*p, version2, expected);
        EXPECT_EQ(withData ? expected : withoutImages(expected), got);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GeneratedFile, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

// ---- written files ----------------------------------------------------------------------------

// The values Python reads back, in the terms of the generator's manifest.
Values comparable(Values v) {
    v = without(std::move(v), {"version", "documentType", "vendor"});
    for (auto it = v.begin(); it != v.end();) {
        const std::string& k = it->first;
        const bool fromTools = k.find(".format") != std::string::npos || k.find(".binary.") != std::string::npos;
        it = fromTools ? v.erase(it) : std::next(it);
    }
    return v;
}

void expectOneLineDataAndPlainComments(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("<data>") != std::string::npos) {
            EXPECT_NE(std::string::npos, line.find("</data>"));
        }
        const std::size_t open = line.find("<!--");
        if (open == std::string::npos) continue;
        const std::size_t close = line.rfind("-->");
        ASSERT_NE(std::string::npos, close) << line;
        EXPECT_EQ(std::string::npos, line.substr(open + 4, close - open - 4).find("--")) << line;
    }
}

class WrittenFile : public ::testing::TestWithParam<const char*> {};

TEST_P(WrittenFile, ReadsBackInPythonAndInTheLibrary) {
    const std::string name = GetParam();
    const bool version2 = name[1] == '2';
    testsupport::TempFolder dir("kelm-fwxmlv");
    const Values expected = without(generate(name, dir.file("in.xml")), {"version"});
    auto p = parserFor(name);
    ASSERT_EQ(0, p->SerializeIn(dir.file("in.xml"), "", "", kKey, true));
    const std::string out = dir.file("out.xml");
    ASSERT_EQ(0, p->SerializeOut(out, "", "", kKey));

    std::string messages;
    EXPECT_EQ(0, xmllint(out, &messages)) << messages;
    const std::string text = readFile(out);
    expectOneLineDataAndPlainComments(text);
    EXPECT_NE(std::string::npos, text.find("<!-- Firmware update file of VARQ SYSTEMS AG -->"));
    // The same values, the checksum included: Python's CRC over them matches
    // the one the library wrote.
    EXPECT_EQ(comparable(expected), comparable(pythonReads(out)));

    for (const bool withData : {true, false}) {
        SCOPED_TRACE(withData ? "with data" : "without data");
        auto again = parserFor(name);
        ASSERT_EQ(0, again->SerializeIn(out, "", "", kKey, withData));
        EXPECT_EQ(withData ? expected : withoutImages(expected), parsed(*again, version2, expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WrittenFile,
                         ::testing::Values("v1-full", "v2-full", "v1-utf8-texts", "v2-utf8-texts",
                                           "v2-partitions-321", "v1-minimal", "v2-ports-words"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& ch : n) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

TEST(WrittenFile, CallerCommentIsMadeSafeForXml) {
    testsupport::TempFolder dir("kelm-fwxmlv");
    generate("v2-minimal", dir.file("in.xml"));
    KELM_XmlParser_FwUpdateFileV2 p;
    ASSERT_EQ(0, p.SerializeIn(dir.file("in.xml"), "", "", kKey, true));
    p.SetComment(L"release -- candidate -->\nsecond line ends in -\n\ncontrol \x01 char");
    const std::string out = dir.file("out.xml");
    ASSERT_EQ(0, p.SerializeOut(out, "", "", kKey));
    std::string messages;
    EXPECT_EQ(0, xmllint(out, &messages)) << messages;
    const std::string text = readFile(out);
    expectOneLineDataAndPlainComments(text);
    EXPECT_NE(std::string::npos, text.find("release - - candidate - ->"));
    EXPECT_EQ(std::string::npos, text.find("Copyright")) << "the caller's text replaces the fixed lines";
    KELM_XmlParser_FwUpdateFileV2 again;
    EXPECT_EQ(0, again.SerializeIn(out, "", "", kKey, false));
}

TEST(WrittenFile, TextThatIsNotUtf8FailsAndKeepsTheOldFile) {
    testsupport::TempFolder dir("kelm-fwxmlv");
    generate("v1-full", dir.file("in.xml"));
    for (const bool version2 : {false, true}) {
        SCOPED_TRACE(version2 ? "version 2" : "version 1");
        auto p = parserFor(version2 ? "v2" : "v1");
        if (!version2) {
            ASSERT_EQ(0, p->SerializeIn(dir.file("in.xml"), "", "", kKey, true));
            p->updateDataList[0]->firmwareVersion = "bad \xff\xfe";
        } else {
            p->optionals.push_back("ok");
            p->optionals.push_back("bad \xc3\x28");
        }
        const std::string out = dir.file("out.xml");
        writeFile(out, "old");
        EXPECT_EQ(KELM_XML_ERR_CHARACTER, p->SerializeOut(out, "", "", kKey));
        EXPECT_EQ(KELM_XML_ERR_CHARACTER, p->lastError);
        EXPECT_EQ("old", readFile(out));
        EXPECT_FALSE(p->writeMode);
    }
}

TEST(Paths, EmptyAndMissing) {
    for (const char* version : {"v1", "v2"}) {
        SCOPED_TRACE(version);
        auto p = parserFor(version);
        p->lastError = -1;
        // An empty path leaves the last error as it was.
        EXPECT_EQ(KELM_XML_ERR_LENGTH, p->SerializeIn("", "", "", kKey));
        EXPECT_EQ(KELM_XML_ERR_LENGTH, p->SerializeOut("", "", "", kKey));
        EXPECT_EQ(-1, p->lastError);
        EXPECT_EQ(KELM_XML_ERR_OPEN, p->SerializeIn("/nonexistent/update.xml", "", "", kKey, false));
        EXPECT_EQ(KELM_XML_ERR_OPEN, p->SerializeIn("/nonexistent/update.xml", "", "", kKey, true));
        EXPECT_EQ(KELM_XML_ERR_OPEN, p->SerializeIn("/tmp", "", "", kKey, false));
    }
}

// ---- image texts ----------------------------------------------------------------------------

struct ImageText {
    const char* text;      // the first controller's data text (UTF-8)
    int code;              // result of the full read
    const char* decoded;   // the image on success
};

const ImageText kImageTexts[] = {
    {"QUJD", 0, "ABC"},
    {"QQ", 0, "A"},        // no padding, shorter than one group
    {"QUI=", 0, "AB"},
    {"QQ==", 0, "A"},
    {" QU\nJD\t", 0, "ABC"},
    {"\xc3\xa9QUJD", 0, "ABC"},  // a character beyond ASCII is skipped, nothing after it lost
    {"QUJD\xe2\x82\xac", 0, "ABC"},
    {"====", KELM_XML_ERR_EMPTY_VALUE, ""},
    {"", KELM_XML_ERR_EMPTY_VALUE, ""},
};

TEST(ImageTexts, DecodeWhatTheAlphabetCarries) {
    testsupport::TempFolder dir("kelm-fwxmlv");
    for (const char* version : {"v1", "v2"}) {
        generate(std::string(version) + "-full", dir.file("full.xml"));
        const std::string original = readFile(dir.file("full.xml"));
        const std::size_t start = original.find("<data>") + 6;
        const std::size_t end = original.find("</data>", start);
        const std::size_t lengthStart = original.rfind("<data-length>", start) + 13;
        const std::size_t lengthEnd = original.find("</data-length>", lengthStart);
        for (const ImageText& c : kImageTexts) {
            SCOPED_TRACE(std::string(version) + ": " + c.text);
            // The data-length of an edited image that decodes, which the
            // checksum covers: read without the checksum.
            std::string text = original;
            text.replace(start, end - start, c.text);
            if (c.code == 0)
                text.replace(lengthStart, lengthEnd - lengthStart, std::to_string(std::strlen(c.decoded)));
            writeFile(dir.file("edited.xml"), text);
            auto p = parserFor(version);
            p->EnableSerializeWithChecksum(false);
            ASSERT_EQ(c.code, p->SerializeIn(dir.file("edited.xml"), "", "", kKey, true));
            if (c.code != 0) continue;
            const KELM_FW_UPD_DATA& r = *p->updateDataList.at(0);
            EXPECT_EQ(c.decoded, std::string(reinterpret_cast<const char*>(r.imageData), r.imageDataSize));
        }
    }
}

}  // namespace

// ---- numbers that do not read whole -------------------------------------------------------

// How far a field's number may go: the model keeps some as signed numbers
// (-1 for "not given") and the reader revisions and assemblies as bytes.
enum class Width { U32, S32, U8, Version };

struct NumberField {
    const char* label;
    const char* open;   // the text in front of the value
    const char* close;  // the text behind it
    const char* after;  // the value is the first one behind this text
    Width width;
    bool version2Only;
};

const NumberField kNumberFields[] = {
    {"document-version", "<document-version>", "</document-version>", "<file-header>", Width::Version, false},
    {"min-tool-version", "<min-tool-version>", "</min-tool-version>", "<file-header>", Width::Version, true},
    {"file checksum", "<checksum>", "</checksum>", "<file-header>", Width::U32, false},
    {"reader-type", "<reader-type>", "</reader-type>", "<reader>", Width::U32, false},
    {"minimum version", "controller-type=\"RFC\">", "</", "<reader>", Width::Version, false},
    {"device-id", "<device-id>", "</device-id>", "<reader>", Width::U32, false},
    {"customer-id", "<customer-id>", "</customer-id>", "<reader>", Width::U32, false},
    {"reader-functions", "<reader-functions>", "</reader-functions>", "<reader>", Width::U32, false},
    {"transponder-driver", "<transponder-driver>", "</transponder-driver>", "<reader>", Width::U32, false},
    {"region", "<region>", "</region>", "<reader>", Width::U32, false},
    {"reader-revision", "<reader-revision>", "</reader-revision>", "<reader>", Width::U8, true},
    {"reader-assembly", "<reader-assembly>", "</reader-assembly>", "<reader>", Width::U8, true},
    {"controller-type", "<controller-type>", "</controller-type>", "<controller>", Width::U32, false},
    {"controller-sub-type", "<controller-sub-type>", "</controller-sub-type>", "<controller>", Width::U32, false},
    {"acc-reset", "<acc-reset>", "</acc-reset>", "<controller>", Width::U32, false},
    {"rfc-reset", "<rfc-reset>", "</rfc-reset>", "<controller>", Width::U32, false},
    {"controller checksum", "<checksum>", "</checksum>", "<controller>", Width::U32, false},
    {"data-length", "<data-length>", "</data-length>", "<controller>", Width::U32, false},
    {"bank-number", "<bank-number>", "</bank-number>", "<controller>", Width::S32, false},
    {"manufacturer-id", "<manufacturer-id>", "</manufacturer-id>", "<controller>", Width::S32, false},
    {"chip-type-id", "<chip-type-id>", "</chip-type-id>", "<controller>", Width::S32, false},
    {"revision-code", "<revision-code>", "</revision-code>", "<controller>", Width::S32, false},
    // The first flashsize that is verified, and so read.
    {"flashsize", "<flashsize>", "</flashsize>", "second.hex", Width::U32, false},
    {"partition number", "no=\"", "\"", "<controller>", Width::S32, false},
    {"partition checksum", "<checksum>", "</checksum>", "<partition", Width::U32, false},
    {"partition data-length", "<data-length>", "</data-length>", "<partition", Width::U32, false},
};

// The texts that must not pass for a field whose value is value: each would
// read as a valid number (often the same one) if read only as far as it goes.
std::vector<std::pair<std::string, std::string>> damagedTexts(const std::string& value, Width width) {
    if (width == Width::Version) {
        // Two or three parts; the first is changed.
        const std::size_t dot = value.find('.');
        const unsigned long long first = std::stoull(value.substr(0, dot));
        const std::string rest = value.substr(dot);
        return {{"part past 8 bits", std::to_string(first + 256) + rest},
                {"part past 32 bits", std::to_string(first + (1ull << 32)) + rest},
                {"hexadecimal", "0x" + value},
                {"trailing text", value + "x"},
                {"parts past three", value + ".0.0"},
                {"empty part", value.substr(0, dot) + "." + rest},
                {"no number", "v" + value}};
    }
    const unsigned long long n = std::stoull(value);
    std::vector<std::pair<std::string, std::string>> texts = {
        {"past 32 bits", std::to_string(n + (1ull << 32))},
        {"hexadecimal", "0x" + value},
        {"trailing text", value + "x"},
        {"sign", "-" + value},
        {"empty", ""},
    };
    if (width == Width::S32) texts.push_back({"past 31 bits", std::to_string(n + (1ull << 31))});
    if (width == Width::U8) texts.push_back({"past 8 bits", std::to_string(n + 256)});
    return texts;
}

// Every number and version of the body is read whole within its field's
// range: anything else makes the file damaged, read with or without data,
// with the code an update container with such a value gets. Blanks around
// a number are no part of it.
TEST(DamagedNumbers, EveryNumberReadsWholeOrTheFileIsDamaged) {
    testsupport::TempFolder dir("kelm-fwxmlv");
    for (const char* version : {"v1", "v2"}) {
        generate(std::string(version) + "-full", dir.file("full.xml"));
        const std::string original = readFile(dir.file("full.xml"));
        for (const NumberField& f : kNumberFields) {
            if (f.version2Only && version[1] == '1') continue;
            const std::size_t from = original.find(f.after);
            ASSERT_NE(std::string::npos, from) << f.label;
            std::size_t start = original.find(f.open, from);
            ASSERT_NE(std::string::npos, start) << f.label;
            start += std::strlen(f.open);
            const std::size_t end = original.find(f.close, start);
            const std::string value = original.substr(start, end - start);
            auto edited = [&](const std::string& text) {
                std::string out = original;
                out.replace(start, end - start, text);
                writeFile(dir.file("edited.xml"), out);
                return dir.file("edited.xml");
            };
            for (const auto& [what, text] : damagedTexts(value, f.width)) {
                SCOPED_TRACE(std::string(version) + " " + f.label + " " + value + ", " + what + ": " + text);
                for (const bool withData : {true, false}) {
                    auto p = parserFor(version);
                    EXPECT_EQ(KELM_XML_ERR_DAMAGED_VALUE, p->SerializeIn(edited(text), "", "", kKey, withData));
                    EXPECT_TRUE(p->updateDataList.empty());
                }
            }
            SCOPED_TRACE(std::string(version) + " " + f.label + " with blanks around it");
            auto p = parserFor(version);
            const bool attribute = f.close[0] == '"';
            EXPECT_EQ(0, p->SerializeIn(edited(attribute ? value : " " + value + "\n "), "", "", kKey, true));
        }
    }
}
