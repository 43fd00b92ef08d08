// The info text of an update container: a [HEADER] section with the update
// requirement and one [IMAGE<n>] section per image blob, each a list of
// key=value lines. Fields are public; the update-file model reads them directly.
#ifndef KELM_ZK_FW_UPDATE_INFO_H
#define KELM_ZK_FW_UPDATE_INFO_H

#include <cstdint>
#include <string>
#include <vector>

#include "ZkFwHash.h"
#include "zkLibVersion.h"

// The [HEADER] section: which readers the update is for.
class ZkFwUpdateHeader {
public:
    ZkFwUpdateHeader();

    // All fields to their defaults.
    void clear();
    // Appends a port-type token, ";" before it unless the string is empty.
    void addPortType(const std::string& portType);
    // Plain substring test over the port-type string.
    bool isPortType(const std::string& portType) const;

    // "1;2;3" to {1, 2, 3}: empty entries are skipped. An entry that is no
    // decimal number from 0 to 255, or a text of separators alone, gives
    // false and the empty list; an empty text is the empty list.
    static bool intStringToVector(const std::string& text, std::vector<unsigned char>& values);
    // {1, 2, 3} to "1;2;3"; an empty list gives an empty text.
    static void intVectorToString(const std::vector<unsigned char>& values, std::string& text);

    // The section body, one "key=value\n" line per field; empty when a
    // text (vendor, port types, a version's revision) holds a double quote,
    // a '[', a line break or a zero byte, which the info text cannot carry.
    std::string toString() const;
    // Clears, then sets a field for each key of the body. A value that does
    // not read whole or does not fit its field leaves the default and names
    // its key in m_damaged: read as the default, a requirement would let
    // every reader pass.
    void fromString(const std::string& body);

    std::string m_vendor;
    uint32_t m_readerType;
    std::vector<unsigned char> m_readerRevisions;
    std::vector<unsigned char> m_readerAssemblies;
    uint32_t m_deviceId;
    uint32_t m_customerId;
    uint32_t m_readerFunction;
    uint32_t m_transponderDriver;
    int32_t m_uhfRegion;
    std::string m_portTypes;
    ZkLibVersion m_requiredUpdateLibrary;
    std::string m_damaged;  // the first key whose value did not read; empty when all did
};

// One [IMAGE<n>] section: an image blob and the controller it is for.
class ZkFwUpdateImage {
public:
    ZkFwUpdateImage();

    void clear();
    // As ZkFwUpdateHeader::toString (texts: file name, versions).
    std::string toString() const;
    // As ZkFwUpdateHeader::fromString.
    void fromString(const std::string& body);

    ZkLibVersion m_imageVersion;
    ZkFwHash m_imageHash;
    uint64_t m_imageLength;
    std::string m_imageFilename;
    uint32_t m_controllerType;
    int32_t m_bankNo;                    // -1: none
    ZkLibVersion m_minCurrentImageVersion;
    int32_t m_manufacturerId;            // -1: not given
    int32_t m_chipTypeId;                // -1: not given
    int32_t m_revisionCode;              // -1: not given
    uint64_t m_flashSize;                // 0: not given
    std::string m_damaged;               // as in ZkFwUpdateHeader
};

// The whole info text: the header and the images in section order.
class ZkFwUpdateInfo {
public:
    // Header to its defaults, no images.
    void clear();
    // The [HEADER] and [IMAGE<n>] sections, each followed by an empty line;
    // empty when a section's text cannot be carried (see the sections).
    std::string toString() const;
    // Clears, reads [HEADER] and then [IMAGE0], [IMAGE1], ... up to the first
    // section that is missing or empty.
    void fromString(const std::string& text);
    // "HEADER <key>" or "IMAGE<n> <key>" of the first value that did not
    // read; empty when every value did.
    std::string damagedKey() const;
    // The info text alone, written to a file; false when the text cannot be
    // written (the file is then left alone), the file does not open or not
    // every byte was written.
    bool toFile(const std::string& path) const;
    // Reads a whole file written by toFile and parses it; false when the
    // file does not open or cannot be read to its end.
    bool fromFile(const std::string& path);

    ZkFwUpdateHeader m_header;
    std::vector<ZkFwUpdateImage> m_images;
};

#endif
