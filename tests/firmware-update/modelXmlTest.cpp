// The update-file model over XML update files of version 1 and 2 that
// makeXmlUpdateFile.py writes with xml.etree, base64 and crcmod: the model
// must hold what the script's manifest says the file gives, with and
// without data.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "FwUpdateFile.h"
#include "KELM_XmlParser_Base.h"
#include "SHA256.h"
#include "modelSupport.h"

using namespace fwmodeltest;
using KELM::Internal::FwUpdateControllerImage;
using KELM::Internal::FwUpdateControllerInfo;
using KELM::Internal::FwUpdateFile;

namespace {

using Values = std::map<std::string, std::string>;

// Each line splits at its first '=', so a value may hold further ones: "controller.0.type=1" gives
// the key "controller.0.type" and the value "1". Lines without '=' are dropped, and of two lines
// with the same key the later one stands.
Values parseManifest(const std::string& text) {
    Values values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find('=');
        if (at != std::string::npos) values[line.substr(0, at)] = line.substr(at + 1);
    }
    return values;
}

// Writes the generator's case to path; its manifest.
Values generate(const std::string& name, const std::string& path) {
    // Path and name stand in single quotes so that the shell passes each as one argument, spaces
    // included.
    const std::string command =
        std::string(KELM_TEST_PYTHON " '" KELM_FW_TEST_DIR "/makeXmlUpdateFile.py' '") + path + "' '" + name + "'";
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        // The failure is recorded without ending the test; the empty manifest returned here is
        // what GeneratedFilesLoadIntoTheModel asserts against.
        ADD_FAILURE() << command;
        return Values();
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    // The pipe has been read to its end before this, so the script can't block on a full pipe
    // while pclose waits for it. The status is the script's exit status; a failed script is
    // reported, and whatever it printed is still parsed.
    EXPECT_EQ(0, ::pclose(p)) << command;
    return parseManifest(out);
}

// digest() hands over an array that the caller owns, so the array form of unique_ptr releases it
// with delete[].
std::string sha256(const FwUpdateControllerImage& image) {
    SHA256 sha;
    sha.update(image.data, image.size);
    std::unique_ptr<unsigned char[]> digest(sha.digest());
    return SHA256::toString(digest.get());
}

// compare clips the range to the text's length, so a text shorter than the prefix is simply
// unequal.
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The size test has to come first: for a shorter text the subtraction would wrap round and compare
// would throw out_of_range.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The manifest cut down to what the model carries: no header values, sub
// types, checksums or declared lengths; a revision code or flash size only
// when it is to be verified; images only with data. fpgaAsRfc maps the
// controller type 1 to 2.
Values expectedModel(const Values& manifest, bool withData, bool fpgaAsRfc) {
    // Keys that pass unchanged. "controllers", the entry count, has to be listed here because it
    // lacks the dot of the "controller." prefix tested below.
    static const char* const kReader[] = {"readerType",   "deviceId",          "customerId", "readerFunctions",
                                          "transponderDriver", "regionCode", "portTypes",  "firmwareIdentifier",
                                          "revisions",    "assemblies",        "controllers"};
    static const char* const kEntry[] = {"type",       "accReset",       "rfcReset",   "firmwareVersion",
                                         "bankNumber", "firmwareFile",   "manufacturerId", "chipTypeId"};
    Values out;
    for (const auto& kv : manifest) {
        const std::string& key = kv.first;
        for (const char* k : kReader) {
            if (key == k) out[key] = kv.second;
        }
        if (startsWith(key, "minVersion.") || startsWith(key, "optional.")) out[key] = kv.second;
        if (!startsWith(key, "controller.")) continue;
        // 11 is the length of "controller.", so the search starts at the entry number.
        // "controller.0.type" has its next dot at 12, which gives the prefix "controller.0." and
        // the field "type".
        const size_t dot = key.find('.', 11);
        const std::string prefix = key.substr(0, dot + 1);
        const std::string field = key.substr(dot + 1);
        for (const char* k : kEntry) {
            if (field == k) out[key] = kv.second;
        }
        // Has to follow the loop above, which has just copied the type unmapped; this overwrites
        // the 1.
        if (field == "type" && fpgaAsRfc && kv.second == "1") out[key] = "2";
        // at() throws when the verify key is absent, so the manifest has to carry
        // verifyRevisionCode beside each revisionCode, and likewise verifyFlashSize beside each
        // flashSize.
        if (field == "revisionCode" && manifest.at(prefix + "verifyRevisionCode") == "1") out[key] = kv.second;
        if (field == "flashSize" && manifest.at(prefix + "verifyFlashSize") == "1") out[key] = kv.second;
        // Takes keys such as "image.size" and "partition.2.sha256"; any field with "binary" in its
        // name stays out.
        const bool imageKey = startsWith(field, "image.") || startsWith(field, "partition.");
        if (imageKey && (endsWith(field, ".sha256") || endsWith(field, ".size")) && field.find("binary") == std::string::npos) {
            if (withData) out[key] = kv.second;
        }
        // Set from the key alone, whatever withData says: an entry must be known as partitioned
        // even when its images were not read.
        if (startsWith(field, "partition.")) out[prefix + "partitioned"] = "1";
    }
    return out;
}

// The model in the same terms. Images are taken as firstImage and
// nextImage hand them out, so a wrong range shows as a wrong image.
Values modelValues(FwUpdateFile& model) {
    // Keys are spelled as in the manifest, so that the result compares directly with
    // expectedModel. An inconsistency inside the model becomes a key that expectedModel never
    // produces, such as "hasOptional=stray", and so fails that comparison.
    Values v;
    const FwUpdateRequirement& r = model.requirement();
    v["readerType"] = std::to_string(r.readerType);
    for (const auto& m : r.minVersions) v["minVersion." + std::to_string(m.first)] = std::to_string(m.second);
    for (uint32_t kind = 1; kind <= 8; ++kind) {
        // Flag and map have to agree in both directions: kind 1 belongs to hasMinVersion[0] and
        // must be set exactly when minVersions has the key 1.
        if (r.hasMinVersion[kind - 1] != (r.minVersions.count(kind) == 1)) v["hasMinVersion." + std::to_string(kind)] = "stray";
    }
    if (r.hasDeviceId) v["deviceId"] = std::to_string(r.deviceId);
    if (r.hasCustomerId) v["customerId"] = std::to_string(r.customerId);
    if (r.hasReaderFunctions) v["readerFunctions"] = std::to_string(r.readerFunctions);
    if (r.hasTransponderDriver) v["transponderDriver"] = std::to_string(r.transponderDriver);
    if (r.hasRegion) v["regionCode"] = std::to_string(r.region);
    if (r.hasPortTypes) v["portTypes"] = std::to_string(r.portTypes);
    if (r.hasFirmwareIdentifier) v["firmwareIdentifier"] = r.firmwareIdentifier;
    if (r.hasOptional != !r.optionals.empty()) v["hasOptional"] = "stray";
    for (size_t i = 0; i < r.optionals.size(); ++i) v["optional." + std::to_string(i)] = r.optionals[i];
    // Joins the bytes as decimal numbers with commas: 1, 2 and 3 become "1,2,3", and an empty list
    // becomes an empty text.
    const auto list = [](const std::vector<unsigned char>& values) {
        std::string out;
        for (unsigned char x : values) out += (out.empty() ? "" : ",") + std::to_string(x);
        return out;
    };
    if (r.hasReaderRevisions) v["revisions"] = list(r.readerRevisions);
    if (r.hasReaderAssemblies) v["assemblies"] = list(r.readerAssemblies);
    v["controllers"] = std::to_string(model.controllerCount());
    for (size_t i = 0; i < model.controllerCount(); ++i) {
        const FwUpdateControllerInfo& c = model.controllerInfoByIndex(i);
        const std::string k = "controller." + std::to_string(i) + ".";
        if (!c.valid) v[k + "valid"] = "0";
        v[k + "type"] = std::to_string(c.controllerType);
        v[k + "accReset"] = c.accReset ? "1" : "0";
        v[k + "rfcReset"] = c.rfcReset ? "1" : "0";
        v[k + "firmwareVersion"] = c.firmwareVersion;
        // -1 marks a number the file did not give; the key is then left out, as it is in the
        // expected values. For flashSize the mark is 0, for firmwareFile the empty text.
        if (c.bankNumber != -1) v[k + "bankNumber"] = std::to_string(c.bankNumber);
        if (!c.firmwareFile.empty()) v[k + "firmwareFile"] = c.firmwareFile;
        if (c.manufacturerId != -1) v[k + "manufacturerId"] = std::to_string(c.manufacturerId);
        if (c.chipTypeId != -1) v[k + "chipTypeId"] = std::to_string(c.chipTypeId);
        if (c.revisionCode != -1) v[k + "revisionCode"] = std::to_string(c.revisionCode);
        if (c.flashSize != 0) v[k + "flashSize"] = std::to_string(c.flashSize);
        if (c.isPartitioned) v[k + "partitioned"] = "1";
        for (FwUpdateControllerImage* image : walk(model, i)) {
            // Gives "controller.0.partition.2." for a partitioned entry and "controller.0.image."
            // for one with a single image. The partition number comes from the image itself, not
            // from its place in the walk.
            const std::string q = k + (c.isPartitioned ? "partition." + std::to_string(image->partitionNumber) : "image") + ".";
            // The image of an entry without partitions has to keep the partition number -1.
            if (!c.isPartitioned && image->partitionNumber != -1) v[q + "partitionNumber"] = "stray";
            v[q + "sha256"] = sha256(*image);
            v[q + "size"] = std::to_string(image->size);
        }
    }
    return v;
}

// The map is sorted, so equal contents give equal texts, and a failed comparison shows the
// differing keys line by line.
std::string show(const Values& values) {
    std::string out;
    for (const auto& kv : values) out += kv.first + "=" + kv.second + "\n";
    return out;
}

// GoogleTest builds the fixture anew for each test, so tests may use the same file names without
// meeting each other's files.
class FwModelXml : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"kelm-fwmodel"};
};

}  // namespace

TEST_F(FwModelXml, GeneratedFilesLoadIntoTheModel) {
    const struct {
        const char* name;
        bool withoutData;  // the read without data takes only Base64 texts on one line
    } cases[] = {
        {"v1-full", true},           {"v2-full", true},           {"v1-minimal", true},
        {"v2-minimal", true},        {"v1-partitions-321", true}, {"v2-partitions-321", true},
        {"v2-wrapped-base64", false}, {"v2-utf8-texts", true},    {"v1-ports-words", true},
        {"v1-revision-ignored", true},
    };
    for (const auto& c : cases) {
        const char* name = c.name;
        const std::string path = folder.file(std::string(name) + ".xml");
        const Values manifest = generate(name, path);
        // Stops here because the lookups by at() further down would throw on an empty manifest.
        ASSERT_FALSE(manifest.empty()) << name;
        // Nine cases run in four combinations and the wrapped one in two, with data only, which
        // makes 38 loads from ten generated files.
        for (bool fpgaAsRfc : {false, true}) {
            for (bool withData : {true, false}) {
                if (!withData && !c.withoutData) continue;
                SCOPED_TRACE(std::string(name) + (withData ? " with data" : " without data") +
                             (fpgaAsRfc ? ", FPGA as RFC" : ""));
                // A new model for each combination, so a value left by the previous load can't
                // hide a missing one.
                FwUpdateFile model;
                model.fpgaAsRfc = fpgaAsRfc;
                ASSERT_EQ(0, model.loadDoc(path, withData));
                ASSERT_NE(nullptr, model.xmlParser);
                EXPECT_EQ(nullptr, model.binParser);
                // Only the manifest's version decides the expected answer; the minimal version 2
                // file must give true as well.
                EXPECT_EQ(manifest.at("version") == "2", model.isSupportOfReaderRevisionAssembly());
                EXPECT_EQ(show(expectedModel(manifest, withData, fpgaAsRfc)), show(modelValues(model)));
                if (!withData) {
                    // A read without data must still fill the controller entries compared above,
                    // but leave no image and no first index that points at one.
                    EXPECT_EQ(0u, model.imageCount());
                    for (size_t i = 0; i < model.controllerCount(); ++i) {
                        EXPECT_EQ(static_cast<size_t>(-1), model.controllerInfoByIndex(i).firstImageIndex);
                    }
                }
            }
        }
    }
}

TEST_F(FwModelXml, FpgaAsRfcFindsTheFpgaEntryAsRfc) {
    const std::string path = folder.file("fpga.xml");
    generate("v2-partitions-321", path);  // one controller, of type 1
    FwUpdateFile model;
    model.fpgaAsRfc = true;
    ASSERT_EQ(0, model.loadDoc(path, false));
    // Compares addresses, so the lookup by type 2 has to return the model's own entry 0 and not an
    // equal copy or a placeholder.
    EXPECT_EQ(&model.controllerInfos[0], &model.controllerInfoByType(2));
    // The mapping replaces the type: the entry must no longer be found under 1.
    EXPECT_FALSE(model.isControllerType(1));
    // The minimum versions keep their kinds.
    EXPECT_EQ(1u, model.requirement().minVersions.count(1));
}

TEST_F(FwModelXml, PartitionsComeInNumberOrderAndEmptyOnesAreLeftOut) {
    const std::string path = folder.file("parts.xml");
    generate("v2-partitions-321", path);
    FwUpdateFile model;
    ASSERT_EQ(0, model.loadDoc(path, true));
    const auto images = walk(model, 0);
    ASSERT_EQ(3u, images.size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i + 1, images[i]->partitionNumber);
    // walk has already run to the null at the end; a further call must stay there and not start
    // again.
    EXPECT_EQ(nullptr, model.nextImage());
    EXPECT_TRUE(model.controllerInfoByIndex(0).isPartitioned);

    // The full file: entry 1 has partitions 0 and 1, entry 2 one image. With
    // the partitions' data texts one Base64 character, too few for a byte,
    // and their data-length 0, the partitions decode to nothing: entry 1
    // keeps its first index but has no image, and never hands out entry 2's.
    const std::string full = folder.file("full.xml");
    generate("v2-partitions-empty", full);
    // Loads into the model that still holds three partition images, so the counts below also show
    // that these are gone.
    ASSERT_EQ(0, model.loadDoc(full, true));
    ASSERT_EQ(3u, model.controllerCount());
    ASSERT_EQ(2u, model.imageCount());
    // Entry 0's image has index 0, so entry 1 would start at 1, which is where entry 2's image
    // ends up. Only the last index of -1 tells that entry 1 is empty; a walk that looked at the
    // first index alone would return entry 2's image.
    EXPECT_EQ(1u, model.controllerInfoByIndex(1).firstImageIndex);
    EXPECT_EQ(static_cast<size_t>(-1), model.controllerInfoByIndex(1).lastImageIndex);
    EXPECT_EQ(nullptr, model.firstImage(1));
    EXPECT_EQ(nullptr, model.nextImage());
    ASSERT_EQ(1u, walk(model, 2).size());
    // The image with index 1 belongs to entry 2, and a second walk over the same entry starts from
    // its first image again.
    EXPECT_EQ(&model.controllerImages[1], walk(model, 2)[0]);
}

// A failed read leaves an empty model; the parser stays attached when one
// was made.
TEST_F(FwModelXml, FailuresLeaveAnEmptyModel) {
    const struct {
        const char* name;
        // An int rather than a bool because of the third value; 1 restricts the case to the read
        // with data, as for v2-empty-data.
        int withData;  // -1: both
        int expected;
        bool parser;
    } cases[] = {
        {"v2-wrong-key", -1, -530, true},
        {"v1-wrong-key", -1, -530, true},
        {"v2-tool-10.2", -1, -540, true},
        {"v2-partitions-twice", -1, -531, true},
        {"v2-empty-data", 1, -505, true},
        {"v2-no-revision", -1, -503, true},
        // A version 1 root whose document version is not 1.3 gets the
        // version 2 test's answer: the root word does not match.
        {"v1-doc-1.2", -1, -501, false},
        {"v2-doc-2.1", -1, -507, false},
    };
    const std::string good = folder.file("good.xml");
    generate("v2-full", good);
    for (const auto& c : cases) {
        const std::string path = folder.file(std::string(c.name) + ".xml");
        generate(c.name, path);
        for (bool withData : {true, false}) {
            if (c.withData != -1 && c.withData != static_cast<int>(withData)) continue;
            SCOPED_TRACE(std::string(c.name) + (withData ? " with data" : " without data"));
            FwUpdateFile model;
            // A complete file is loaded first, so anything the failed load forgets to clear shows
            // up in the checks below.
            ASSERT_EQ(0, model.loadDoc(good, true));
            EXPECT_EQ(c.expected, model.loadDoc(path, withData));
            // describe also adds a STRAY word for a value whose flag is clear, so a leftover
            // number is noticed even when its flag was reset.
            EXPECT_EQ(describe(FwUpdateRequirement()), describe(model.requirement()));
            EXPECT_EQ(0u, model.controllerCount());
            EXPECT_EQ(0u, model.imageCount());
            EXPECT_EQ(c.parser, model.xmlParser != nullptr);
            EXPECT_EQ(nullptr, model.binParser);
            EXPECT_FALSE(FwUpdateFile::errorText(c.expected).empty());
        }
    }
    FwUpdateFile model;
    // A file that can't be found and a file that is no XML give different codes, and no XML parser
    // may be attached after the latter.
    EXPECT_EQ(-514, model.loadDoc(folder.file("missing.xml"), true));
    writeBytes(folder.file("text.xml"), "plain text\n");
    EXPECT_EQ(-500, model.loadDoc(folder.file("text.xml"), false));
    EXPECT_EQ(nullptr, model.xmlParser);
}

// One model loads an XML file, a container and the XML file again; each
// load replaces the parser and everything the earlier file gave.
TEST_F(FwModelXml, FormsReplaceEachOther) {
    const std::string xml = folder.file("fw.xml");
    generate("v1-full", xml);
    const std::string upd = folder.file("fw.upd");
    runScript("makeContainer.py", {upd});
    FwUpdateFile model;
    ASSERT_EQ(0, model.loadDoc(xml, true));
    // Kept as text because the model is about to be overwritten; the last comparison needs the
    // state after the first load.
    const std::string first = show(modelValues(model));
    // The answer has to follow the file loaded last: false for the version 1 file, true for the
    // container.
    EXPECT_FALSE(model.isSupportOfReaderRevisionAssembly());
    ASSERT_EQ(0, model.loadDoc(upd, true));
    EXPECT_EQ(nullptr, model.xmlParser);
    EXPECT_EQ(2u, model.controllerCount());
    EXPECT_TRUE(model.isSupportOfReaderRevisionAssembly());
    // Goes in through loadXmlDoc directly instead of loadDoc; it too has to drop the container's
    // parser and give the same content as the first load.
    ASSERT_EQ(0, model.loadXmlDoc(xml, true));
    EXPECT_EQ(nullptr, model.binParser);
    EXPECT_EQ(first, show(modelValues(model)));
}
