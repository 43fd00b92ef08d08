// The in-memory form of one firmware update file: the requirement a reader
// must meet, one entry per controller the file updates, and the images to
// flash. An XML update file (version 1 or 2) or an update container is
// chosen by the file's extension; the parser object that read it stays
// attached until clear.
#ifndef KELM_FW_UPDATE_FILE_H
#define KELM_FW_UPDATE_FILE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FwUpdateControllerImage.h"

class KELM_XmlParser_Base;
class ZkFwUpdateFileHandler;

// What a reader must have to take the firmware of a file. A default record
// has every flag false, every number 0 and every text and list empty.
struct FwUpdateRequirement {
    bool hasDeviceId = false;
    bool hasCustomerId = false;
    bool hasReaderFunctions = false;
    bool hasTransponderDriver = false;
    bool hasRegion = false;
    bool hasPortTypes = false;
    bool hasFirmwareIdentifier = false;
    bool hasMinVersion[8] = {};  // index: controller type - 1, types 1 to 8
    bool hasOptional = false;
    bool hasReaderRevisions = false;
    bool hasReaderAssemblies = false;
    uint32_t readerType = 0;
    uint32_t deviceId = 0;
    uint32_t customerId = 0;
    uint32_t readerFunctions = 0;
    uint32_t transponderDriver = 0;
    uint32_t region = 0;
    uint32_t portTypes = 0;  // 0x01 RS232, 0x02 RS4XX, 0x04 LAN, 0x08 WLAN, 0x10 USB, 0x20 BTH
    std::string firmwareIdentifier;  // hexadecimal text
    // Controller type -> lowest version the reader's controller must already
    // have, major << 16 | minor << 8 | patch, 8 bits each.
    std::map<uint32_t, uint32_t> minVersions;
    std::vector<std::string> optionals;
    std::vector<unsigned char> readerRevisions;
    std::vector<unsigned char> readerAssemblies;

    // The names of the bits set in a port-type mask, in bit order, joined
    // by "," ("RS232,LAN"); other bits are left out, 0 gives "".
    static std::string portTypesToString(unsigned int mask);
};

namespace KELM {
namespace Internal {

// One controller entry of a file. A default entry is the "nothing found"
// entry: not valid, every optional value at its "not given" mark.
struct FwUpdateControllerInfo {
    bool valid = false;
    uint32_t controllerType = 0;
    int32_t manufacturerId = -1;  // -1: not given
    int32_t chipTypeId = -1;      // -1: not given
    int32_t revisionCode = -1;    // bit r - 1 accepts CPU revision r; -1: not checked
    uint64_t flashSize = 0;       // KB; 0: not checked
    int32_t bankNumber = -1;      // -1: no bank
    bool isPartitioned = false;
    bool rfcReset = false;
    bool accReset = false;
    std::string firmwareVersion;
    std::string firmwareFile;
    // Range of the entry's images in FwUpdateFile::controllerImages; both
    // all bits set when the entry has no image.
    size_t firstImageIndex = static_cast<size_t>(-1);
    size_t lastImageIndex = static_cast<size_t>(-1);
};

// Returned by the lookups when nothing matches; callers test valid.
extern const FwUpdateControllerInfo invalidControllerInfo;

class FwUpdateFile {
public:
    FwUpdateFile();
    ~FwUpdateFile();
    FwUpdateFile(const FwUpdateFile&) = delete;
    FwUpdateFile& operator=(const FwUpdateFile&) = delete;

    // Clears, then loads a file: ".upd" an update container, ".xml" an XML
    // update file (compared exactly, so upper case is refused). withData
    // false reads the requirement and the entries but builds no image.
    // 0 or an error code; -600 for any other extension.
    int loadDoc(const std::string& path, bool withData);
    // The two readers loadDoc chooses from. Each clears the model first.
    int loadXmlDoc(const std::string& path, bool withData);
    int loadBinDoc(const std::string& path, bool withData);
    // Deletes the parser, the entries and the images; the requirement to
    // its default. fpgaAsRfc stays.
    void clear();

    const FwUpdateRequirement& requirement() const { return updateRequirement; }
    // Whether the file can list reader revisions and assemblies at all: an
    // XML file of version 2 or an update container.
    bool isSupportOfReaderRevisionAssembly() const;
    bool isControllerType(unsigned int type) const;
    bool areAnyBanks() const;
    size_t controllerCount() const { return controllerInfos.size(); }
    size_t imageCount() const { return controllerImages.size(); }
    // The first entry of that type in file order, else invalidControllerInfo.
    const FwUpdateControllerInfo& controllerInfoByType(unsigned int type) const;
    // Entry index, else invalidControllerInfo.
    const FwUpdateControllerInfo& controllerInfoByIndex(size_t index) const;

    // The first image of entry index, or null; nextImage then walks the
    // entry's further images and gives null after its last one. The images
    // stay the model's; they may be decoded in place but not kept past clear.
    FwUpdateControllerImage* firstImage(size_t index);
    FwUpdateControllerImage* nextImage();

    // Text of an update-file error code (-500 to -699); empty for others.
    static std::string errorText(int code);
    // True when path ends in extension, compared exactly.
    static bool hasFileExtension(const std::string& path, const std::string& extension);

    // Set before loading for readers that take their FPGA image as RF
    // controller image: XML entries of type 1 are then stored as type 2.
    bool fpgaAsRfc = false;
    FwUpdateRequirement updateRequirement;
    std::vector<FwUpdateControllerInfo> controllerInfos;
    std::vector<FwUpdateControllerImage> controllerImages;
    size_t currentController = static_cast<size_t>(-1);
    size_t currentImage = static_cast<size_t>(-1);
    // The parser of the file last loaded; at most one is set.
    std::unique_ptr<ZkFwUpdateFileHandler> binParser;
    std::unique_ptr<KELM_XmlParser_Base> xmlParser;

private:
    void deleteParser();
    int createBinParser();
    int createXmlParser(const std::string& path);
};

}  // namespace Internal
}  // namespace KELM

#endif
