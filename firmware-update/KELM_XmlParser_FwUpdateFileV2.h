// Reader and writer of firmware XML update files of version 2 (root element
// "VARQ", document version 2.0): the update requirement of the reader
// element, the controller entries with their images, and the file checksum.
#ifndef KELM_XMLPARSER_FWUPDATEFILEV2_H
#define KELM_XMLPARSER_FWUPDATEFILEV2_H

#include <cstdint>
#include <string>

#include "KELM_XmlParser_Base.h"
#include "KELM_XmlParser_Numbers.h"

// Result codes of the update-file bodies (both versions).
constexpr int KELM_XML_ERR_FILE_CHECKSUM = -530;     // file checksum does not match
constexpr int KELM_XML_ERR_PARTITION_TWICE = -531;   // two partitions of one controller with the same number
constexpr int KELM_XML_ERR_PARTITION_NO = -532;      // partition whose first attribute is not "no"
constexpr int KELM_XML_ERR_DATA_LENGTH = -533;       // a decoded image or partition differs from its data-length
constexpr int KELM_XML_ERR_TOOL_VERSION = -540;      // the file asks for a newer reading library

class KELM_XmlParser_FwUpdateFileV2 : public KELM_XmlParser_Base {
public:
    KELM_XmlParser_FwUpdateFileV2();
    ~KELM_XmlParser_FwUpdateFileV2() override;

    // The full read over the element tree; reads the images when withData
    // is set. 0 or a negative code (also in lastError, except -513 for an
    // empty path). Empty rootName: "VARQ"; empty checksumKey: the checksum
    // is not continued over a key; empty vendor: the built-in vendor.
    int SerializeIn(const std::string& path, const std::string& vendor, const std::string& rootName,
                    const std::string& checksumKey) override;
    // Stores withData, then runs the full read (true) or the line scan that
    // drops the image lines before the full read (false).
    int SerializeIn(const std::string& path, const std::string& vendor, const std::string& rootName,
                    const std::string& checksumKey, bool withData) override;
    // Writes the parsed data as a version 2 file with the header, the
    // reader and controller elements and a file checksum continued over
    // checksumKey.
    int SerializeOut(const std::string& path, const std::string& vendor, const std::string& rootName,
                     const std::string& checksumKey) override;
    // File checksum over the header members and parsed data, without key.
    uint32_t CalcChecksum() override;

    // Comment block written after the XML declaration: the fixed lines, or
    // the caller's text in place of the lines after the first.
    void SetComment(const std::wstring& comment);

    bool streamLoaded = false;  // the read without data has loaded the document already
};

#endif
