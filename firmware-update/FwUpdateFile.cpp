/*
 * Loads a firmware update file, either an XML document or a binary container, into one common
 * form: the requirements on the reader, the controller infos and a flat list of images. The loader
 * is chosen by file extension, creates its parser, and copies the values over only after the
 * parser has read the file. Each info refers to its images by first and last index into the flat
 * list, which firstImage and nextImage then walk with a cursor kept in the object. Every load
 * starts from a cleared object. Loaders return 0 on success, and errorText gives the text for
 * other codes.
 */
#include "FwUpdateFile.h"

#include <cstdio>
#include <utility>

#include "KELM_XmlParser_Base.h"
#include "KELM_XmlParser_FwUpdateFile.h"
#include "KELM_XmlParser_FwUpdateFileV2.h"
#include "ZkFwUpdateFileHandler.h"
#include "ZkFwUpdateInfo.h"
#include "zkLibVersion.h"

// Bit 0 stands for the first name, bit 5 for the last; higher bits are ignored. A mask of 0x05
// gives "RS232,LAN", and 0 gives an empty string. The order of names must match the bits in
// kPortWords.
std::string FwUpdateRequirement::portTypesToString(unsigned int mask) {
    static const char* const names[] = {"RS232", "RS4XX", "LAN", "WLAN", "USB", "BTH"};
    std::string out;
    for (unsigned bit = 0; bit < 6; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        if (!out.empty()) out += ',';
        out += names[bit];
    }
    return out;
}

namespace KELM {
namespace Internal {

// Returned by reference when a lookup finds nothing, so callers get an object instead of a null
// pointer. Unlike a loaded info, it stays in place across clear().
const FwUpdateControllerInfo invalidControllerInfo{};

namespace {

// The largest size_t, used as "no index". It fails any "index < count" test, so a cursor holding
// it ends an image walk at once.
constexpr size_t kNone = static_cast<size_t>(-1);

// Version of this library as the XML files' min-tool-version is compared
// with it: 10.1, major in the high byte.
constexpr uint32_t kToolVersion = 0x0A01;
// This library's version, against which a container's RequiredUpdateLibrary
// is checked as an XML file's min-tool-version is against kToolVersion.
ZkLibVersion updateLibrary() { return ZkLibVersion(10, 1, 0, ""); }
// Both codes are returned by loadBinDoc and have their texts in errorText; the numbers must agree
// in both places.
constexpr int kNeedsNewerLibrary = -628;
constexpr int kDamagedValue = -629;

// Both XML formats share this document type; createXmlParser tells them apart by the name and
// version passed with it.
constexpr char kDocType[] = "Reader Firmware Update File";

// The port words of a container's PortTypes text and their bits.
struct PortWord {
    const char* word;
    uint32_t bit;
};
constexpr PortWord kPortWords[] = {
    {"RS232", 0x01}, {"RS485", 0x02}, {"LAN", 0x04}, {"WLAN", 0x08}, {"USB", 0x10}, {"BTH", 0x20},
};

// The PortTypes text is a ";"-separated list of words. Each word is compared
// whole, so that "WLAN" does not also claim the LAN port.
uint32_t portBits(const std::string& text) {
    // An unknown word adds no bit, and blanks are not trimmed. "LAN;USB" gives 0x04 | 0x10 = 0x14.
    uint32_t bits = 0;
    size_t start = 0;
    // The last word has no ";" behind it: its end is set to the text size, start then becomes size
    // + 1 and the loop ends. An empty text or a trailing ";" only costs one pass with an empty
    // word.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        for (const PortWord& p : kPortWords) {
            if (word == p.word) bits |= p.bit;
        }
        start = end + 1;
    }
    return bits;
}

// Packs major, minor and patch into one byte each, so that packed versions compare as plain
// numbers: 10.1.0 becomes 0x0A0100. The masks keep a part from spilling into its neighbour.
uint32_t packVersion(const ZkLibVersion& v) {
    return (static_cast<uint32_t>(v.m_major) & 0xFF) << 16 | (static_cast<uint32_t>(v.m_minor) & 0xFF) << 8 |
           (static_cast<uint32_t>(v.m_patch) & 0xFF);
}

// Copies each value together with its "has" flag, since the flag and not the value says whether
// the file asks for it. A new requirement field must be added here as well, or XML files lose it
// without an error.
void copyRequirement(const KELM_XmlParser_Data& d, FwUpdateRequirement& r) {
    r.hasDeviceId = d.hasDeviceId;
    r.hasCustomerId = d.hasCustomerId;
    r.hasReaderFunctions = d.hasReaderFunctions;
    r.hasTransponderDriver = d.hasTransponderDriver;
    r.hasRegion = d.hasRegion;
    r.hasPortTypes = d.hasPortTypes;
    r.hasFirmwareIdentifier = d.hasFirmwareIdentifier;
    // Slot i belongs to controller type i + 1, the same layout loadBinDoc fills.
    for (size_t i = 0; i < 8; ++i) r.hasMinVersion[i] = d.hasMinVersion[i];
    r.hasOptional = d.hasOptional;
    r.hasReaderRevisions = d.hasReaderRevisions;
    r.hasReaderAssemblies = d.hasReaderAssemblies;
    r.readerType = d.readerType;
    r.deviceId = d.deviceId;
    r.customerId = d.customerId;
    r.readerFunctions = d.readerFunctions;
    r.transponderDriver = d.transponderDriver;
    r.region = d.regionCode;
    r.portTypes = d.portTypes;
    r.firmwareIdentifier = d.firmwareIdentifier;
    r.minVersions = d.minVersions;
    r.optionals = d.optionals;
    r.readerRevisions = d.readerRevisions;
    r.readerAssemblies = d.readerAssemblies;
}

}  // namespace

FwUpdateFile::FwUpdateFile() = default;

FwUpdateFile::~FwUpdateFile() { clear(); }

// The extension alone decides the format, and the comparison is case-sensitive: "a.UPD" gives
// -600. The object is cleared first, so even a refused path leaves nothing of the previous file.
int FwUpdateFile::loadDoc(const std::string& path, bool withData) {
    clear();
    if (hasFileExtension(path, ".upd")) return loadBinDoc(path, withData);
    if (hasFileExtension(path, ".xml")) return loadXmlDoc(path, withData);
    return -600;
}

// Both create functions call this first, so at most one parser exists at a time.
// isSupportOfReaderRevisionAssembly relies on that to tell which format was loaded.
void FwUpdateFile::deleteParser() {
    binParser.reset();
    xmlParser.reset();
}

int FwUpdateFile::createBinParser() {
    deleteParser();
    binParser = std::make_unique<ZkFwUpdateFileHandler>();
    return 0;
}

// Probes the file for the version 1 format, then for version 2, and creates the matching parser.
// When neither fits, the caller gets the result of the second probe. The tool version has to be
// set before SerializeIn runs.
int FwUpdateFile::createXmlParser(const std::string& path) {
    deleteParser();
    if (KELM_XmlParser_Base::IsXmlDocType(path.c_str(), "ARVO", kDocType, KELM_XML_DOC_VERSION_1) == 0) {
        xmlParser = std::make_unique<KELM_XmlParser_FwUpdateFile>();
        xmlParser->toolVersion = kToolVersion;
        return 0;
    }
    const int result = KELM_XmlParser_Base::IsXmlDocType(path.c_str(), "VARQ", kDocType, KELM_XML_DOC_VERSION_2);
    if (result != 0) return result;
    xmlParser = std::make_unique<KELM_XmlParser_FwUpdateFileV2>();
    xmlParser->toolVersion = kToolVersion;
    return 0;
}

// Moves the parser's result into the common form. Without withData the infos are filled but get no
// image indexes, so an image walk finds nothing.
int FwUpdateFile::loadXmlDoc(const std::string& path, bool withData) {
    // Image indexes below count from 0, so nothing of an earlier load may stay.
    clear();
    int result = createXmlParser(path);
    if (result != 0) return result;
    KELM_XmlParser_Base& parser = *xmlParser;
    result = parser.SerializeIn(path, std::string(), std::string(), KELM_XML_CHECKSUM_KEY, withData);
    if (result != 0) return result;

    copyRequirement(parser, updateRequirement);
    // Index the next image will have in controllerImages; it grows only when one is added there.
    size_t n = 0;
    for (size_t index = 0; index < parser.updateDataList.size(); ++index) {
        KELM_FW_UPD_DATA* record = parser.updateDataByIndex(index);
        if (record == nullptr) continue;
        FwUpdateControllerInfo info;
        info.valid = true;
        info.controllerType = record->controllerType;
        // With fpgaAsRfc set, an entry of type 1 is filed as type 2, so lookups by type 1 no
        // longer find it. Only the info changes, not the parser's record.
        if (fpgaAsRfc && info.controllerType == 1) info.controllerType = 2;
        if (record->hasOptionalInfo) {
            info.manufacturerId = static_cast<int32_t>(record->manufacturerId);
            info.chipTypeId = static_cast<int32_t>(record->chipTypeId);
        }
        // Revision code and flash size are taken over only when the record asks for their check;
        // otherwise the info keeps its defaults.
        if (record->verifyRevisionCode) info.revisionCode = static_cast<int32_t>(record->revisionCode);
        if (record->verifyFlashSize) info.flashSize = record->flashSize;
        if (record->hasBankNumber) info.bankNumber = static_cast<int32_t>(record->bankNumber);
        info.isPartitioned = record->isPartitioned;
        info.rfcReset = record->rfcReset;
        info.accReset = record->accReset;
        info.firmwareVersion = record->firmwareVersion;
        info.firmwareFile = record->firmwareFile;
        if (withData) {
            info.firstImageIndex = n;
            if (record->isPartitioned) {
                // The map is ordered, so partitions come in ascending number.
                for (auto& partition : record->partitionData) {
                    const auto size = record->partitionDataSize.find(partition.first);
                    // A partition without data or without a size is skipped and uses up no index.
                    // With partitions 0, 1 and 2 of which 1 is empty, and n at 0, the images get
                    // indexes 0 and 1, lastImageIndex ends at 1 and the next record starts at 2.
                    if (partition.second == nullptr || size == record->partitionDataSize.end() || size->second == 0) {
                        continue;
                    }
                    controllerImages.emplace_back(partition.second, size->second,
                                                  static_cast<int>(partition.first));
                    // The buffer now belongs to the image list; clearing the record's pointer
                    // keeps the parser, which lives on after the load, from holding it too.
                    partition.second = nullptr;
                    info.lastImageIndex = n++;
                }
            } else {
                // Partition number -1 marks an image that is not partitioned.
                controllerImages.emplace_back(record->imageData, record->imageDataSize, -1);
                record->imageData = nullptr;
                record->imageDataSize = 0;
                info.lastImageIndex = n++;
            }
        }
        controllerInfos.push_back(std::move(info));
    }
    return 0;
}

// Reads the container's info first, runs the checks that need no images, and only then loads the
// images if asked to. After a refusal the requirements, infos and images are still empty, as
// nothing is copied before the last check.
int FwUpdateFile::loadBinDoc(const std::string& path, bool withData) {
    // Image indexes below count from 0, so nothing of an earlier load may stay.
    clear();
    createBinParser();
    ZkFwUpdateFileHandler& handler = *binParser;
    if (!handler.loadInfo(path)) return handler.m_lastError;
    // Made for a newer library: its requirements or images may mean what
    // this one does not know. Refused before its images are read.
    const ZkLibVersion& needed = handler.m_info.m_header.m_requiredUpdateLibrary;
    // A container that names no valid required version is accepted here.
    if (needed.isValid() && needed > updateLibrary()) return kNeedsNewerLibrary;
    // A requirement or image value that does not read makes the file
    // damaged: taken as its default ("not required"), a requirement would
    // let every reader pass. Refused before its images are read.
    if (!handler.m_info.damagedKey().empty()) return kDamagedValue;
    if (withData && !handler.loadImages()) return handler.m_lastError;

    const ZkFwUpdateHeader& header = handler.m_info.m_header;
    FwUpdateRequirement& r = updateRequirement;
    r.readerType = header.m_readerType;
    if (!header.m_readerRevisions.empty()) {
        r.readerRevisions = header.m_readerRevisions;
        r.hasReaderRevisions = true;
    }
    if (!header.m_readerAssemblies.empty()) {
        r.readerAssemblies = header.m_readerAssemblies;
        r.hasReaderAssemblies = true;
    }
    // A value of 0 means the container does not ask for it.
    const auto take = [](uint32_t value, uint32_t& field, bool& flag) {
        // The flag stays unset for 0, so the requirement counts as absent and the field keeps its
        // default.
        if (value == 0) return;
        field = value;
        flag = true;
    };
    take(header.m_deviceId, r.deviceId, r.hasDeviceId);
    take(header.m_customerId, r.customerId, r.hasCustomerId);
    take(header.m_readerFunction, r.readerFunctions, r.hasReaderFunctions);
    take(header.m_transponderDriver, r.transponderDriver, r.hasTransponderDriver);
    // The mask is applied before the test for 0, so the low byte alone decides whether a region is
    // required.
    take(static_cast<uint32_t>(header.m_uhfRegion) & 0xFF, r.region, r.hasRegion);
    if (!header.m_portTypes.empty()) {
        // The flag follows the text, not the mask: a text without any known word still sets it,
        // with a mask of 0.
        r.portTypes = portBits(header.m_portTypes);
        r.hasPortTypes = true;
    }

    size_t n = 0;
    const std::vector<ZkFwUpdateImage>& images = handler.m_info.m_images;
    for (size_t i = 0; i < images.size(); ++i) {
        const ZkFwUpdateImage& image = images[i];
        FwUpdateControllerInfo info;
        info.valid = true;
        info.controllerType = image.m_controllerType;
        // Negative numbers mean "not given" in the container, so bank and revision code are copied
        // only from 0 upwards. Manufacturer and chip type count only as a pair; if one is missing,
        // neither is taken.
        if (image.m_bankNo >= 0) info.bankNumber = image.m_bankNo;
        if (image.m_manufacturerId >= 0 && image.m_chipTypeId >= 0) {
            info.manufacturerId = image.m_manufacturerId;
            info.chipTypeId = image.m_chipTypeId;
        }
        if (image.m_revisionCode >= 0) info.revisionCode = image.m_revisionCode;
        info.flashSize = image.m_flashSize;
        info.firmwareVersion = image.m_imageVersion.toString(2);
        info.firmwareFile = image.m_imageFilename;

        // The lowest installed version the image may go onto is a minimum
        // version of its controller type, as a reader element of an XML file
        // gives it; of several images of one type the first counts.
        if (image.m_minCurrentImageVersion.isValid() && r.minVersions.count(image.m_controllerType) == 0) {
            // Two images of type 2 with minimum versions 1.2.0 and 1.3.0 leave 0x010200 in the
            // map.
            r.minVersions[image.m_controllerType] = packVersion(image.m_minCurrentImageVersion);
            // The flag array has slots for types 1 to 8 only. Higher types, such as 9 or 128, are
            // found through the map alone, and the range test keeps them from writing outside the
            // array.
            if (image.m_controllerType >= 1 && image.m_controllerType <= 8) {
                r.hasMinVersion[image.m_controllerType - 1] = true;
            }
        }

        size_t size = 0;
        unsigned char* data = handler.takeImageData(i, &size);
        // Without data the info is still added, but with no image indexes and without advancing n,
        // so the indexes of later images stay right. Otherwise the buffer passes to the image
        // list.
        if (data != nullptr) {
            controllerImages.emplace_back(data, size, -1);
            info.firstImageIndex = n;
            info.lastImageIndex = n;
            ++n;
        }
        controllerInfos.push_back(std::move(info));
    }
    return 0;
}

// Ends the life of the images and infos, so pointers from firstImage or nextImage and references
// to loaded infos must not be used afterwards. The cursor is reset too, which makes nextImage
// return null until firstImage is called again.
void FwUpdateFile::clear() {
    deleteParser();
    updateRequirement = FwUpdateRequirement();
    controllerInfos.clear();
    controllerImages.clear();
    currentController = kNone;
    currentImage = kNone;
}

// Answers from the parser kept since the load: XML files need document version 2 or later, while a
// binary container always qualifies. With no parser the answer is false.
bool FwUpdateFile::isSupportOfReaderRevisionAssembly() const {
    if (xmlParser) return xmlParser->parserDocVersion >= KELM_XML_DOC_VERSION_2;
    return binParser != nullptr;
}

bool FwUpdateFile::isControllerType(unsigned int type) const {
    for (const FwUpdateControllerInfo& info : controllerInfos) {
        if (info.controllerType == type) return true;
    }
    return false;
}

bool FwUpdateFile::areAnyBanks() const {
    for (const FwUpdateControllerInfo& info : controllerInfos) {
        if (info.bankNumber >= 0) return true;
    }
    return false;
}

// Several entries may share a type, for example one per bank; the first in file order is returned.
// The others are reached through controllerInfoByIndex.
const FwUpdateControllerInfo& FwUpdateFile::controllerInfoByType(unsigned int type) const {
    for (const FwUpdateControllerInfo& info : controllerInfos) {
        if (info.controllerType == type) return info;
    }
    return invalidControllerInfo;
}

const FwUpdateControllerInfo& FwUpdateFile::controllerInfoByIndex(size_t index) const {
    return index < controllerInfos.size() ? controllerInfos[index] : invalidControllerInfo;
}

// Places the cursor on the controller's first image and lets nextImage do the checks. An index out
// of range is stored as well, so a following nextImage also returns null instead of continuing an
// earlier walk.
FwUpdateControllerImage* FwUpdateFile::firstImage(size_t index) {
    currentController = index;
    if (index >= controllerCount()) return nullptr;
    currentImage = controllerInfos[index].firstImageIndex;
    return nextImage();
}

// Returns the image under the cursor and moves on, until the controller's last index is passed.
// There is one cursor per object, so walks over two controllers cannot be interleaved. An info
// with firstImageIndex set but no usable partition still has no last index and yields null.
FwUpdateControllerImage* FwUpdateFile::nextImage() {
    if (currentController >= controllerCount() || currentImage >= imageCount()) return nullptr;
    const FwUpdateControllerInfo& info = controllerInfos[currentController];
    if (info.lastImageIndex == kNone || currentImage > info.lastImageIndex) return nullptr;
    return &controllerImages[currentImage++];
}

std::string FwUpdateFile::errorText(int code) {
    switch (code) {
        case -512: return "Null pointer error";
        case -513: return "String length error";
        case -533: return "Image data length differs from its data-length";
        case -600: return "Invalid update file";
        case -601: return "Cannot open update file for read";
        case -602: return "Cannot open image file for read";
        case -603: return "Cannot open update file for write";
        case -605: return "File positioning error";
        case -606: return "Cannot seek file size";
        case -607: return "Update file read error";
        case -608: return "Image file read error";
        case -609: return "Update file write error";
        case -620: return "No update file info loaded";
        case -621: return "Invalid image index";
        case -622: return "Missing image to create update file";
        case -623: return "Unexpected header length";
        case -624: return "Unexpected header version";
        case -625: return "Invalid header hash";
        case -626: return "Invalid image hash";
        case -627: return "Empty image in update file";
        case -628: return "Update file needs a newer update library";
        case -629: return "Damaged value in update file";
        default: break;
    }
    // Codes without a text of their own are named by range: -540 gives "XML error code -540" and
    // -650 gives "FW update file error code -650". Codes outside -500 to -699 give an empty
    // string, which tells the caller that the code does not belong here. The buffer has room for
    // any 32-bit int.
    char number[16];
    std::snprintf(number, sizeof(number), "%d", code);
    if (code >= -599 && code <= -500) return std::string("XML error code ") + number;
    if (code >= -699 && code <= -600) return std::string("FW update file error code ") + number;
    return std::string();
}

bool FwUpdateFile::hasFileExtension(const std::string& path, const std::string& extension) {
    // The last occurrence must end exactly at the end of the path, so "a.xml.bak" does not count
    // as ".xml". The test for npos comes first, since adding the length to npos would wrap around.
    const size_t at = path.rfind(extension);
    return at != std::string::npos && at + extension.size() == path.size();
}

}  // namespace Internal
}  // namespace KELM
