// Parser object of firmware XML update files: the parsed content, the file
// header, one tag-tree reader and one tag-tree writer to which every tag
// operation is routed, the quick check of a file's kind and version, and
// the CRC-16 and Base64 routines of the file bodies. The version 1 and 2
// file classes derive from it.
#ifndef KELM_XMLPARSER_BASE_H
#define KELM_XMLPARSER_BASE_H

#include <cstdint>
#include <string>

#include "KELM_XmlBase.h"
#include "KELM_XmlParser_Data.h"
#include "KELM_XmlParser_Reader.h"
#include "KELM_XmlParser_Writer.h"

// OpenDoc of the parser with a mode other than "r" and "w".
constexpr int KELM_XML_ERR_OPEN_MODE = -517;

// Reader kinds of the parser object.
constexpr int KELM_XML_READER_KELM = 1;  // over the XML document layer
constexpr int KELM_XML_READER_TINY = 2;  // over TinyXML

// Document versions, (major << 8) + minor.
constexpr uint32_t KELM_XML_DOC_VERSION_1 = 0x0103;
constexpr uint32_t KELM_XML_DOC_VERSION_2 = 0x0200;

// The file checksum of XML update files: the CRC-16 starts from this value
// and, once over the parsed content, is continued over these 8 characters.
// Every writer and reader of update files must use the same two, so they
// are kept here and nowhere else.
constexpr uint32_t KELM_XML_CHECKSUM_START = 0xB5A3;
constexpr char KELM_XML_CHECKSUM_KEY[] = "Qm7vKe2x";
static_assert(sizeof(KELM_XML_CHECKSUM_KEY) == 9, "the checksum key has 8 characters");

// Vendor of files written and expected when none is given.
constexpr char KELM_XML_DEFAULT_VENDOR[] = "VARQ SYSTEMS AG";

class KELM_XmlParser_Base : public KELM_XmlParser_Data {
public:
    // Parser of version 1.3 documents. readerKind: KELM_XML_READER_KELM,
    // KELM_XML_READER_TINY, anything else creates no reader. The last value
    // is not used.
    KELM_XmlParser_Base(int readerKind, int reserved);
    KELM_XmlParser_Base(uint32_t docVersion, int readerKind, int reserved);
    virtual ~KELM_XmlParser_Base();
    KELM_XmlParser_Base(const KELM_XmlParser_Base&) = delete;
    KELM_XmlParser_Base& operator=(const KELM_XmlParser_Base&) = delete;

    virtual int SerializeIn(const std::string& path, const std::string& vendor, const std::string& rootName,
                            const std::string& checksumKey) = 0;
    virtual int SerializeIn(const std::string& path, const std::string& vendor, const std::string& rootName,
                            const std::string& checksumKey, bool withData) = 0;
    virtual int SerializeOut(const std::string& path, const std::string& vendor, const std::string& rootName,
                             const std::string& checksumKey) = 0;
    virtual uint32_t CalcChecksum() = 0;

    // Looks at the first lines of a file, without parsing it, for the XML
    // declaration, the root word, the document type and the document
    // version ((major << 8) + minor). 0 when they match or the file ends
    // before a decision; -500, -501, -509, -507 for the first that does not
    // match, -500 when 150 lines decide nothing; -512 null argument, -514
    // the file cannot be opened.
    static int IsXmlDocType(const char* path, const char* rootWord, const char* docType, uint32_t version);

    // Header of the document version this parser was made for; -507 for any
    // other version.
    int SerializeHeaderIn(_KELM_XML_TREEITEM* root, const char* vendor);
    int SerializeHeaderOut(_KELM_XML_TREEITEM* root, _KELM_XML_UPD_INFO* info);

    void EnableSerializeWithChecksum(bool enable) { withChecksum = enable; }
    void EnableSerializeWithData(bool enable) { withData = enable; }

    // Reflected CRC-16 (polynomial 0x8408, no final XOR) continued from the
    // running value; from 0xFFFF it is CRC-16/MCRF4XX.
    static uint32_t CalcCRC16CheckSum(uint32_t running, const unsigned char* bytes, uint32_t count);
    // The same over the 4 bytes of value, least significant first.
    static uint32_t CalcCRC16CheckSum(uint32_t running, uint32_t value);

    // Base64 of RFC 4648. Decode takes only alphabet characters (no padding,
    // no white space) and writes at most room bytes; a room below 4 or an
    // empty text gives 0. Encode writes at most room - 1 characters and a
    // terminating zero. Both return the count written.
    static uint32_t Base64Decode(const char* text, unsigned char* out, uint32_t length, uint32_t room);
    static char Translate64(unsigned char value);
    static uint32_t Base64Encode(const unsigned char* in, char* out, uint32_t length, uint32_t room);

    // Routes to the reader ("r") or the writer ("w"); any other mode -517.
    int OpenDoc(const char* path, const char* mode);
    // Closes the writer's file.
    int CloseDoc();
    int LoadDoc();
    int LoadDoc(const char* rootName);
    int LoadStream(std::wstring text);
    int WriteDoc();
    std::wstring WriteStream();
    // The writer's while writeMode is set, else the reader's.
    void DeleteXmlTree();
    int AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item);
    _KELM_XML_TREEITEM* FindTag(std::wstring name, unsigned int level, bool next);
    _KELM_XML_TREEITEM* FindTag(std::wstring name, std::wstring attribute, unsigned int level, bool next);
    int GetTagAttrib(_KELM_XML_TREEITEM* item, int index, std::string& name, std::string& value);
    _KELM_XML_TREEITEM* BuildTag(std::wstring name, bool container, bool empty);
    int AddTagValue(_KELM_XML_TREEITEM* item, std::wstring value);
    int AddTagAttrib(_KELM_XML_TREEITEM* item, std::wstring name, std::wstring value);
    void SetComment(std::wstring text);

    // File header (filled by the header readers, written by the writers).
    uint32_t minToolVersion = 0;     // (major << 8) | minor
    uint32_t docVersion = 0;         // (major << 8) | minor
    uint32_t libVersion = 0;         // (a << 16) | (b << 8) | c
    uint32_t serviceLibVersion = 0;  // (a << 16) | (b << 8) | c
    uint32_t fileChecksum = 0;
    char docType[64] = {};           // one byte per character, NUL-terminated
    char vendorName[64] = {};        // vendor that matched, NUL-terminated
    char commentText[512] = {};      // one byte per character, NUL-terminated

    int32_t lastError = 0;
    bool writeMode = false;     // building a document: tree operations go to the writer
    bool withChecksum = true;   // test the file checksum on reading
    bool withData = true;       // read the image data too
    uint32_t parserDocVersion;  // KELM_XML_DOC_VERSION_1 or _2
    uint32_t toolVersion = 0;   // version of the reading library, (major << 8) + minor
    KELM_XmlParser_Reader* reader = nullptr;  // owned, may be null
    KELM_XmlParser_Writer* writer = nullptr;  // owned

private:
    void init(int readerKind);
};

#endif
