// Parsed content of a firmware XML update file: the update requirement of
// its reader element and one record per controller element.
#ifndef KELM_XMLPARSER_DATA_H
#define KELM_XMLPARSER_DATA_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One controller element of a file. The record owns its image arrays
// (allocated with new[]); whoever takes an array over clears its pointer.
struct KELM_FW_UPD_DATA {
    KELM_FW_UPD_DATA() = default;
    ~KELM_FW_UPD_DATA();
    KELM_FW_UPD_DATA(const KELM_FW_UPD_DATA&) = delete;
    KELM_FW_UPD_DATA& operator=(const KELM_FW_UPD_DATA&) = delete;

    // Releases imageData and every partition array and empties the four
    // partition maps.
    void releaseImages();

    bool isPartitioned = false;
    bool hasBankNumber = false;
    bool accReset = false;
    bool rfcReset = false;
    bool hasOptionalInfo = false;
    bool verifyRevisionCode = false;
    bool verifyFlashSize = false;
    unsigned char* imageData = nullptr;  // decoded image of an unpartitioned controller
    uint32_t imageDataSize = 0;          // decoded bytes in imageData
    uint32_t dataLength = 0;             // declared length; 0 for a partitioned image
    uint32_t controllerType = 0;
    uint32_t controllerSubType = 0;
    uint32_t bankNumber = 0;
    uint32_t manufacturerId = 0;
    uint32_t chipTypeId = 0;
    uint32_t revisionCode = 0;
    uint32_t flashSize = 0;
    uint32_t controllerChecksum = 0;
    std::string firmwareVersion;  // UTF-8
    std::string firmwareFile;     // UTF-8
    std::map<uint32_t, unsigned char*> partitionData;   // partition number -> decoded bytes (owned)
    std::map<uint32_t, uint32_t> partitionDataSize;     // partition number -> decoded byte count
    std::map<uint32_t, uint32_t> partitionDataLength;   // partition number -> declared length
    std::map<uint32_t, uint32_t> partitionChecksum;     // partition number -> checksum
};

class KELM_XmlParser_Data {
public:
    KELM_XmlParser_Data() = default;
    ~KELM_XmlParser_Data();
    KELM_XmlParser_Data(const KELM_XmlParser_Data&) = delete;
    KELM_XmlParser_Data& operator=(const KELM_XmlParser_Data&) = delete;

    // Frees every controller record with its images and empties both
    // record lists; the requirement members stay as they are.
    void clearData();
    // True when at least one record has this controller type.
    bool isControllerType(uint32_t type) const;
    // True when at least one record carries a bank number.
    bool areAnyBanks() const;
    // The first record of this type in file order, or null.
    KELM_FW_UPD_DATA* updateDataByController(uint32_t type);
    // The record at this position in file order, or null.
    KELM_FW_UPD_DATA* updateDataByIndex(std::size_t index);

    bool hasDeviceId = false;
    bool hasCustomerId = false;
    bool hasReaderFunctions = false;
    bool hasTransponderDriver = false;
    bool hasRegion = false;
    bool hasPortTypes = false;
    bool hasFirmwareIdentifier = false;
    bool hasMinVersion[8] = {};  // index: controller kind - 1
    bool hasOptional = false;
    bool hasReaderRevisions = false;
    bool hasReaderAssemblies = false;
    uint32_t readerType = 0;
    uint32_t deviceId = 0;
    uint32_t customerId = 0;
    uint32_t readerFunctions = 0;
    uint32_t transponderDriver = 0;
    uint32_t regionCode = 0;
    uint32_t portTypes = 0;
    std::string firmwareIdentifier;          // UTF-8
    std::map<uint32_t, uint32_t> minVersions;  // controller kind -> version
    std::vector<std::string> optionals;
    std::vector<unsigned char> readerRevisions;
    std::vector<unsigned char> readerAssemblies;
    // Owns the records; records of one type keep their insertion order.
    std::multimap<uint32_t, KELM_FW_UPD_DATA*> updateDataByType;
    // The same records in file order, not owned.
    std::vector<KELM_FW_UPD_DATA*> updateDataList;
};

#endif
