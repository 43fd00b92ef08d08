#include "KELM_XmlParser_FwUpdateBody.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FwFileOpen.h"
#include "KELM_XmlParser_FwUpdateFileV2.h"
#include "KELM_XmlParser_Numbers.h"

namespace kelm_fwbody {

namespace {

constexpr char kDocType[] = "Reader Firmware Update File";
constexpr uint32_t kLowestV1Version = 0x0102;
// A file read without data is scanned up to this many lines.
constexpr int kMaxScanLines = 150;
// Numbers the model keeps as a signed 32-bit value.
constexpr uint32_t kMaxSigned = INT32_MAX;

using ItemPtr = std::unique_ptr<_KELM_XML_TREEITEM>;

const char* defaultRoot(Version v) { return v == Version::V2 ? "VARQ" : "ARVO"; }

// The words of the controller-type attribute of a minimum firmware version,
// and of the port-type elements.
struct Word {
    const char* word;
    uint32_t value;
};
const Word kKinds[] = {{"FPGA", 1}, {"RFC", 2}, {"ACC", 3}, {"BL", 4}, {"KB", 5}, {"SCR", 7}, {"WLAN", 8}};
const Word kPorts[] = {{"Serial", 0x01}, {"Serial_RS4xx", 0x02}, {"TCP", 0x04}, {"LAN", 0x04},
                       {"WLAN", 0x08},   {"USB", 0x10},          {"Bluetooth", 0x20}};

int toUtf8(const std::wstring& text, std::string& out) {
    return ZkWStringConvert::wstringToString(text, out) == KELM_XML_OK ? KELM_XML_OK : KELM_XML_ERR_CHARACTER;
}

int toWide(const std::string& text, std::wstring& out) {
    return ZkWStringConvert::stringToWstring(text, out) == KELM_XML_OK ? KELM_XML_OK : KELM_XML_ERR_CHARACTER;
}

using kelm_xmlnumbers::readNumber;
using kelm_xmlnumbers::readVersion;

// "major.minor" after a tag in a line, up to the next "<", packed as
// major << 8 | minor.
int parseShortVersion(const std::string& line, std::size_t from, uint32_t& packed) {
    const std::size_t end = line.find('<', from);
    return readVersion(line.substr(from, end == std::string::npos ? end : end - from), 2, packed);
}

bool isBase64(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'+' ||
           c == L'/';
}

// Decodes the Base64 text of a data element into a new array of text
// length + 1 bytes (4 at least, the smallest the decoder writes into).
// Everything but the alphabet - blanks, line breaks, padding - is skipped.
// -505 when no alphabet character is left.
int decodeImage(const std::wstring& text, std::unique_ptr<unsigned char[]>& image, uint32_t& size) {
    if (text.size() >= KELM_XML_MAX_DOCUMENT_BYTES) return KELM_XML_ERR_LENGTH;
    std::string work;
    work.reserve(text.size());
    for (wchar_t c : text) {
        if (isBase64(c)) work.push_back(static_cast<char>(c));
    }
    if (work.empty()) return KELM_XML_ERR_EMPTY_VALUE;
    const uint32_t room = static_cast<uint32_t>(std::max<std::size_t>(text.size() + 1, 4));
    image.reset(new unsigned char[room]);
    size = KELM_XmlParser_Base::Base64Decode(work.data(), image.get(), static_cast<uint32_t>(work.size()), room);
    return KELM_XML_OK;
}

// ---- read over the element tree ---------------------------------------------

class TreeReader {
public:
    TreeReader(KELM_XmlParser_Base& parser, Version version) : p(parser), v(version) {}

    int run(bool streamLoaded, const Texts& texts);

private:
    // The next element of that name at that level, handed over to parent
    // (the caller may use it until the tree is deleted). 0 with the element,
    // -503 when there is none, or the lookup's error.
    int next(_KELM_XML_TREEITEM* parent, const wchar_t* name, unsigned int level, _KELM_XML_TREEITEM*& item);
    // The same for an element that must be there (read as an error: -503
    // when it is absent).
    int required(_KELM_XML_TREEITEM* parent, const wchar_t* name, unsigned int level, _KELM_XML_TREEITEM*& item) {
        return next(parent, name, level, item);
    }
    // The element's text as a number in 0..max.
    int number(_KELM_XML_TREEITEM* item, uint32_t& value, uint32_t max = UINT32_MAX);
    int text(_KELM_XML_TREEITEM* item, std::string& value);
    // A required number element.
    int numberOf(_KELM_XML_TREEITEM* parent, const wchar_t* name, unsigned int level, uint32_t& value,
                 uint32_t max = UINT32_MAX);
    // An optional number element: sets present when it is there.
    int optionalNumber(_KELM_XML_TREEITEM* parent, const wchar_t* name, uint32_t& value, bool& present,
                       uint32_t max = UINT32_MAX);
    // An element number read under the verify rule of its first attribute.
    int verified(_KELM_XML_TREEITEM* parent, const wchar_t* name, uint32_t& value, bool& verify,
                 uint32_t max = UINT32_MAX);

    int readReader(_KELM_XML_TREEITEM* root);
    int readMinVersion(_KELM_XML_TREEITEM* item);
    int readController(_KELM_XML_TREEITEM* controller);
    int readPartitions(_KELM_XML_TREEITEM* controller, KELM_FW_UPD_DATA& record);

    KELM_XmlParser_Base& p;
    Version v;
};

int TreeReader::next(_KELM_XML_TREEITEM* parent, const wchar_t* name, unsigned int level,
                     _KELM_XML_TREEITEM*& item) {
    item = p.FindTag(name, level, true);
    if (item == nullptr) return p.lastError != KELM_XML_OK ? p.lastError : KELM_XML_ERR_NOT_FOUND;
    if (p.AddTagItem(parent, item) != KELM_XML_OK) {
        // Not taken over: it is released now, and the read cannot go on.
        delete item;
        item = nullptr;
        return p.lastError != KELM_XML_OK ? p.lastError : KELM_XML_ERR_NULL;
    }
    return KELM_XML_OK;
}

int TreeReader::number(_KELM_XML_TREEITEM* item, uint32_t& value, uint32_t max) {
    std::string utf8;
    const int rc = toUtf8(item->sTagValue, utf8);
    return rc != KELM_XML_OK ? rc : readNumber(utf8, value, max);
}

int TreeReader::text(_KELM_XML_TREEITEM* item, std::string& value) { return toUtf8(item->sTagValue, value); }

int TreeReader::numberOf(_KELM_XML_TREEITEM* parent, const wchar_t* name, unsigned int level, uint32_t& value,
                         uint32_t max) {
    _KELM_XML_TREEITEM* item = nullptr;
    const int rc = required(parent, name, level, item);
    return rc != KELM_XML_OK ? rc : number(item, value, max);
}

int TreeReader::optionalNumber(_KELM_XML_TREEITEM* parent, const wchar_t* name, uint32_t& value, bool& present,
                               uint32_t max) {
    _KELM_XML_TREEITEM* item = nullptr;
    const int rc = next(parent, name, 2, item);
    if (rc == KELM_XML_ERR_NOT_FOUND) return KELM_XML_OK;
    if (rc != KELM_XML_OK) return rc;
    present = true;
    return number(item, value, max);
}

int TreeReader::verified(_KELM_XML_TREEITEM* parent, const wchar_t* name, uint32_t& value, bool& verify,
                         uint32_t max) {
    _KELM_XML_TREEITEM* item = nullptr;
    const int rc = required(parent, name, 3, item);
    if (rc != KELM_XML_OK) return rc;
    std::string attribute;
    std::string setting;
    const bool noAttribute = p.GetTagAttrib(item, 0, attribute, setting) != KELM_XML_OK;
    if (noAttribute || (attribute == "verify" && setting == "1")) {
        verify = true;
        return number(item, value, max);
    }
    verify = false;
    value = 0;
    return KELM_XML_OK;
}

int TreeReader::readMinVersion(_KELM_XML_TREEITEM* item) {
    std::string attribute;
    std::string word;
    const int rc = p.GetTagAttrib(item, 0, attribute, word);
    if (rc != KELM_XML_OK) return rc;
    if (attribute != "controller-type") return KELM_XML_ERR_ATTRIBUTE;
    uint32_t kind = 0;
    for (const Word& k : kKinds) {
        if (word == k.word) kind = k.value;
    }
    if (kind == 0) return KELM_XML_ERR_ATTRIBUTE;
    std::string version;
    if (text(item, version) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;
    // Only the first of a kind counts.
    // Every one must read, also one that is ignored.
    uint32_t packed = 0;
    if (readVersion(version, 3, packed) != KELM_XML_OK) return KELM_XML_ERR_DAMAGED_VALUE;
    if (p.minVersions.count(kind) == 0) {
        p.minVersions[kind] = packed;
        p.hasMinVersion[kind - 1] = true;
    }
    return KELM_XML_OK;
}

int TreeReader::readReader(_KELM_XML_TREEITEM* root) {
    _KELM_XML_TREEITEM* reader = nullptr;
    int rc = required(root, L"reader", 1, reader);
    if (rc != KELM_XML_OK) return rc;
    _KELM_XML_TREEITEM* item = nullptr;

    rc = next(reader, L"reader-name", 2, item);  // read past, not stored
    if (rc != KELM_XML_OK && rc != KELM_XML_ERR_NOT_FOUND) return rc;
    rc = numberOf(reader, L"reader-type", 2, p.readerType);
    if (rc != KELM_XML_OK) return rc;

    const wchar_t* minName = v == Version::V2 ? L"min-firmware-version" : L"firmware-version";
    while ((rc = next(reader, minName, 2, item)) == KELM_XML_OK) {
        rc = readMinVersion(item);
        if (rc != KELM_XML_OK) return rc;
    }
    if (rc != KELM_XML_ERR_NOT_FOUND) return rc;

    struct Optional {
        const wchar_t* name;
        uint32_t* value;
        bool* present;
    };
    const Optional numbers[] = {
        {L"device-id", &p.deviceId, &p.hasDeviceId},
        {L"customer-id", &p.customerId, &p.hasCustomerId},
        {L"reader-functions", &p.readerFunctions, &p.hasReaderFunctions},
        {L"transponder-driver", &p.transponderDriver, &p.hasTransponderDriver},
        {L"region", &p.regionCode, &p.hasRegion},
    };
    for (const Optional& o : numbers) {
        rc = optionalNumber(reader, o.name, *o.value, *o.present);
        if (rc != KELM_XML_OK) return rc;
    }

    while ((rc = next(reader, L"port-type", 2, item)) == KELM_XML_OK) {
        std::string word;
        if (text(item, word) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;
        for (const Word& port : kPorts) {
            if (word == port.word) p.portTypes |= port.value;
        }
        p.hasPortTypes = true;
    }
    if (rc != KELM_XML_ERR_NOT_FOUND) return rc;

    rc = next(reader, L"firmware-identifier", 2, item);
    if (rc == KELM_XML_OK) {
        if (text(item, p.firmwareIdentifier) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;
        p.hasFirmwareIdentifier = true;
    } else if (rc != KELM_XML_ERR_NOT_FOUND) {
        return rc;
    }

    while ((rc = next(reader, L"optional", 2, item)) == KELM_XML_OK) {
        std::string value;
        if (text(item, value) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;
        p.optionals.push_back(std::move(value));
        p.hasOptional = true;
    }
    if (rc != KELM_XML_ERR_NOT_FOUND) return rc;

    if (v == Version::V2) {
        struct List {
            const wchar_t* name;
            std::vector<unsigned char>* values;
            bool* present;
        };
        const List lists[] = {{L"reader-revision", &p.readerRevisions, &p.hasReaderRevisions},
                              {L"reader-assembly", &p.readerAssemblies, &p.hasReaderAssemblies}};
        for (const List& l : lists) {
            // At least one is required: the first failed lookup is the error.
            while ((rc = next(reader, l.name, 2, item)) == KELM_XML_OK) {
                uint32_t value = 0;
                rc = number(item, value, 0xFFu);
                if (rc != KELM_XML_OK) return rc;
                l.values->push_back(static_cast<unsigned char>(value));
                *l.present = true;
            }
            if (rc != KELM_XML_ERR_NOT_FOUND || l.values->empty()) return rc;
        }
    }
    return KELM_XML_OK;
}

int TreeReader::readPartitions(_KELM_XML_TREEITEM* controller, KELM_FW_UPD_DATA& record) {
    int rc;
    _KELM_XML_TREEITEM* partition = nullptr;
    bool any = false;
    while ((rc = next(controller, L"partition", 2, partition)) == KELM_XML_OK) {
        any = true;
        std::string attribute;
        std::string value;
        rc = p.GetTagAttrib(partition, 0, attribute, value);
        if (rc != KELM_XML_OK) return rc;
        if (attribute != "no") return KELM_XML_ERR_PARTITION_NO;
        // The model keeps a partition number as an int, negative for none.
        uint32_t no = 0;
        rc = readNumber(value, no, kMaxSigned);
        if (rc != KELM_XML_OK) return rc;
        if (record.partitionChecksum.count(no) != 0) return KELM_XML_ERR_PARTITION_TWICE;
        uint32_t sum = 0;
        rc = numberOf(partition, L"checksum", 3, sum);
        if (rc != KELM_XML_OK) return rc;
        record.partitionChecksum[no] = sum;
        uint32_t length = 0;
        rc = numberOf(partition, L"data-length", 3, length);
        if (rc != KELM_XML_OK) return rc;
        record.partitionDataLength[no] = length;
        if (p.withData) {
            _KELM_XML_TREEITEM* data = nullptr;
            rc = required(partition, L"data", 3, data);
            if (rc != KELM_XML_OK) return rc;
            std::unique_ptr<unsigned char[]> image;
            uint32_t size = 0;
            rc = decodeImage(data->sTagValue, image, size);
            if (rc != KELM_XML_OK) return rc;
            // A cut or padded partition would be flashed as it came.
            if (size != length) return KELM_XML_ERR_DATA_LENGTH;
            record.partitionDataSize[no] = size;
            record.partitionData[no] = image.release();
        }
    }
    if (rc != KELM_XML_ERR_NOT_FOUND || !any) return rc;
    record.isPartitioned = true;
    return KELM_XML_OK;
}

int TreeReader::readController(_KELM_XML_TREEITEM* controller) {
    uint32_t type = 0;
    int rc = numberOf(controller, L"controller-type", 2, type);
    if (rc != KELM_XML_OK) return rc;
    // Owned by the data from the start, so that a later failure frees it
    // with the other records.
    std::unique_ptr<KELM_FW_UPD_DATA> fresh(new KELM_FW_UPD_DATA());
    fresh->controllerType = type;
    p.updateDataList.reserve(p.updateDataList.size() + 1);
    p.updateDataByType.insert(std::make_pair(type, fresh.get()));
    KELM_FW_UPD_DATA& r = *fresh.release();
    p.updateDataList.push_back(&r);

    rc = numberOf(controller, L"controller-sub-type", 2, r.controllerSubType);
    if (rc != KELM_XML_OK) return rc;
    rc = optionalNumber(controller, L"bank-number", r.bankNumber, r.hasBankNumber, kMaxSigned);
    if (rc != KELM_XML_OK) return rc;
    uint32_t flag = 0;
    rc = numberOf(controller, L"acc-reset", 2, flag);
    if (rc != KELM_XML_OK) return rc;
    r.accReset = flag != 0;
    rc = numberOf(controller, L"rfc-reset", 2, flag);
    if (rc != KELM_XML_OK) return rc;
    r.rfcReset = flag != 0;

    _KELM_XML_TREEITEM* item = nullptr;
    rc = next(controller, L"firmware-file", 2, item);
    if (rc == KELM_XML_OK) {
        if (text(item, r.firmwareFile) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;
    } else if (rc != KELM_XML_ERR_NOT_FOUND) {
        return rc;
    }
    rc = required(controller, L"firmware-version", 2, item);
    if (rc != KELM_XML_OK) return rc;
    if (text(item, r.firmwareVersion) != KELM_XML_OK) return KELM_XML_ERR_CHARACTER;

    _KELM_XML_TREEITEM* info = nullptr;
    rc = next(controller, L"optional-info", 2, info);
    if (rc == KELM_XML_OK) {
        r.hasOptionalInfo = true;
        // The model keeps these as signed numbers, -1 for "not given": a
        // larger value would turn into "not checked".
        rc = numberOf(info, L"manufacturer-id", 3, r.manufacturerId, kMaxSigned);
        if (rc == KELM_XML_OK) rc = numberOf(info, L"chip-type-id", 3, r.chipTypeId, kMaxSigned);
        if (rc == KELM_XML_OK)
            rc = verified(info, L"revision-code", r.revisionCode, r.verifyRevisionCode, kMaxSigned);
        if (rc == KELM_XML_OK) rc = verified(info, L"flashsize", r.flashSize, r.verifyFlashSize);
        if (rc != KELM_XML_OK) return rc;
    } else if (rc != KELM_XML_ERR_NOT_FOUND) {
        return rc;
    }

    rc = numberOf(controller, L"checksum", 2, r.controllerChecksum);
    if (rc != KELM_XML_OK) return rc;
    rc = numberOf(controller, L"data-length", 2, r.dataLength);
    if (rc != KELM_XML_OK) return rc;
    if (p.withData) {
        _KELM_XML_TREEITEM* data = nullptr;
        rc = required(controller, L"data", 2, data);
        if (rc != KELM_XML_OK) return rc;
        if (r.dataLength != 0) {
            std::unique_ptr<unsigned char[]> image;
            rc = decodeImage(data->sTagValue, image, r.imageDataSize);
            if (rc != KELM_XML_OK) return rc;
            r.imageData = image.release();
            // The checksum does not cover the image: its length is all that
            // tells a cut or padded image from the one the file was made with.
            if (r.imageDataSize != r.dataLength) return KELM_XML_ERR_DATA_LENGTH;
        }
    }
    if (r.dataLength == 0) return readPartitions(controller, r);
    return KELM_XML_OK;
}

// Empties the header members and everything parsed, keeping lastError.
void reset(KELM_XmlParser_Base& p) {
    p.minToolVersion = 0;
    p.docVersion = 0;
    p.libVersion = 0;
    p.serviceLibVersion = 0;
    p.fileChecksum = 0;
    std::memset(p.docType, 0, sizeof p.docType);
    std::memset(p.vendorName, 0, sizeof p.vendorName);
    std::memset(p.commentText, 0, sizeof p.commentText);
    p.clearData();
    p.hasDeviceId = p.hasCustomerId = p.hasReaderFunctions = p.hasTransponderDriver = false;
    p.hasRegion = p.hasPortTypes = p.hasFirmwareIdentifier = p.hasOptional = false;
    p.hasReaderRevisions = p.hasReaderAssemblies = false;
    std::fill(std::begin(p.hasMinVersion), std::end(p.hasMinVersion), false);
    p.readerType = p.deviceId = p.customerId = p.readerFunctions = 0;
    p.transponderDriver = p.regionCode = p.portTypes = 0;
    p.firmwareIdentifier.clear();
    p.minVersions.clear();
    p.optionals.clear();
    p.readerRevisions.clear();
    p.readerAssemblies.clear();
}

int TreeReader::run(bool streamLoaded, const Texts& t) {
    const std::string rootName = t.rootName.empty() ? defaultRoot(v) : t.rootName;
    if (!streamLoaded) {
        int rc = p.OpenDoc(t.path.c_str(), "r");
        // Version 1 leaves the default root to the element reader's own test.
        if (rc == KELM_XML_OK) rc = p.LoadDoc(v == Version::V2 ? rootName.c_str() : t.rootName.c_str());
        if (rc != KELM_XML_OK) return p.lastError = rc;
    }
    p.writeMode = false;
    std::wstring rootWide;
    if (toWide(rootName, rootWide) != KELM_XML_OK) return p.lastError = KELM_XML_ERR_CHARACTER;
    _KELM_XML_TREEITEM* root = p.FindTag(rootWide, 0, false);
    if (root == nullptr) return p.lastError != KELM_XML_OK ? p.lastError : (p.lastError = KELM_XML_ERR_NOT_FOUND);
    if (p.AddTagItem(nullptr, root) != KELM_XML_OK) {
        delete root;
        p.DeleteXmlTree();
        return p.lastError != KELM_XML_OK ? p.lastError : (p.lastError = KELM_XML_ERR_NULL);
    }
    int rc = p.SerializeHeaderIn(root, t.vendor.c_str());
    if (rc < 0) return p.lastError = rc;  // the header reader has released the tree

    if (std::strcmp(p.docType, kDocType) != 0) rc = KELM_XML_ERR_DOC_TYPE;
    else if (v == Version::V2 && p.docVersion != KELM_XML_DOC_VERSION_2) rc = KELM_XML_ERR_DOC_VERSION;
    else if (v == Version::V1 && p.docVersion < kLowestV1Version) rc = KELM_XML_ERR_DOC_VERSION;
    else if (v == Version::V2 && p.minToolVersion > p.toolVersion) rc = KELM_XML_ERR_TOOL_VERSION;
    if (rc == KELM_XML_OK) rc = readReader(root);
    if (rc != KELM_XML_OK) {
        p.DeleteXmlTree();
        return p.lastError = rc;
    }

    // The entries end where no further one is found. A child missing inside
    // an entry gives -503 as well, but is an error.
    _KELM_XML_TREEITEM* controller = nullptr;
    int failed = KELM_XML_OK;
    while ((rc = next(root, L"controller", 1, controller)) == KELM_XML_OK) {
        failed = readController(controller);
        if (failed != KELM_XML_OK) break;
    }
    if (failed == KELM_XML_OK && rc != KELM_XML_ERR_NOT_FOUND) failed = rc;
    p.DeleteXmlTree();
    if (failed != KELM_XML_OK) {
        p.clearData();
        return p.lastError = failed;
    }

    if (p.withChecksum) {
        uint32_t sum = p.CalcChecksum();
        if (!t.checksumKey.empty())
            sum = KELM_XmlParser_Base::CalcCRC16CheckSum(
                sum, reinterpret_cast<const unsigned char*>(t.checksumKey.data()),
                static_cast<uint32_t>(t.checksumKey.size()));
        if (sum != p.fileChecksum) {
            p.clearData();
            return p.lastError = KELM_XML_ERR_FILE_CHECKSUM;
        }
    }
    return p.lastError = KELM_XML_OK;
}

// ---- line scan of the read without data ---------------------------------------------

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

enum class LineResult { Line, End, TooLong, Failed };

// One line without its line feed; a line may be as long as a whole
// document, no longer.
// The lines of a file, read in blocks: an image line runs to megabytes, and
// reading it a byte at a time costs tens of times the read itself. Zero
// bytes are kept; memory stays one block plus the longest line allowed.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : m_file(file), m_block(kBlock) {}

    LineResult next(std::string& line) {
        line.clear();
        bool any = false;
        for (;;) {
            if (m_begin == m_end) {
                m_begin = 0;
                m_end = std::fread(m_block.data(), 1, m_block.size(), m_file);
                // A read error is no end: the text so far is not the file.
                if (m_end == 0 && std::ferror(m_file)) return LineResult::Failed;
                if (m_end == 0) return any ? LineResult::Line : LineResult::End;
            }
            any = true;
            const char* start = m_block.data() + m_begin;
            const size_t have = m_end - m_begin;
            const void* newline = std::memchr(start, '\n', have);
            const size_t take = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - start) : have;
            if (line.size() + take > KELM_XML_MAX_DOCUMENT_BYTES) return LineResult::TooLong;
            line.append(start, take);
            m_begin += take;
            if (newline != nullptr) {
                ++m_begin;
                return LineResult::Line;
            }
        }
    }

private:
    static constexpr size_t kBlock = 64 * 1024;
    std::FILE* m_file;
    std::vector<char> m_block;
    size_t m_begin = 0;
    size_t m_end = 0;
};

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

bool contains(const std::string& line, const char* word) { return line.find(word) != std::string::npos; }

// Scans the file into the text to load: comments and image lines dropped,
// the document type and the versions checked on the way.
int scanLines(std::FILE* file, KELM_XmlParser_Base& p, Version v, const std::string& rootTag, std::string& kept) {
    enum class Step { Declaration, Root, DocType, DocVersion, ToolVersion, Body } step = Step::Declaration;
    static const char kTypeTag[] = "<document-type>";
    static const char kVersionTag[] = "<document-version>";
    static const char kToolTag[] = "<min-tool-version>";
    std::string line;
    LineReader lines(file);
    int count = 0;
    for (;;) {
        const LineResult got = lines.next(line);
        if (got == LineResult::TooLong) return KELM_XML_ERR_NOT_XML;
        if (got == LineResult::Failed) return KELM_XML_ERR_READ;
        if (got == LineResult::End) break;
        if (++count >= kMaxScanLines) return KELM_XML_ERR_NOT_XML;
        if (isBlank(line)) continue;
        if (step == Step::Declaration) {
            if (!contains(line, "<?xml")) return KELM_XML_ERR_NOT_XML;
            step = Step::Root;
            continue;
        }
        if (contains(line, "<!--")) continue;
        switch (step) {
            case Step::Root:
                if (!contains(line, rootTag.c_str())) return KELM_XML_ERR_NO_ARVO;
                step = Step::DocType;
                break;
            case Step::DocType: {
                const std::size_t at = line.find(kTypeTag);
                if (at == std::string::npos) break;
                if (line.find(kDocType, at + sizeof kTypeTag - 1) == std::string::npos) return KELM_XML_ERR_DOC_TYPE;
                step = Step::DocVersion;
                break;
            }
            case Step::DocVersion: {
                const std::size_t at = line.find(kVersionTag);
                if (at == std::string::npos) break;
                uint32_t version = 0;
                if (parseShortVersion(line, at + sizeof kVersionTag - 1, version) != KELM_XML_OK)
                    return KELM_XML_ERR_DAMAGED_VALUE;
                if (version < (v == Version::V2 ? KELM_XML_DOC_VERSION_2 : kLowestV1Version))
                    return KELM_XML_ERR_DOC_VERSION;
                step = v == Version::V2 ? Step::ToolVersion : Step::Body;
                break;
            }
            case Step::ToolVersion: {
                const std::size_t at = line.find(kToolTag);
                if (at == std::string::npos) break;
                uint32_t tool = 0;
                if (parseShortVersion(line, at + sizeof kToolTag - 1, tool) != KELM_XML_OK)
                    return KELM_XML_ERR_DAMAGED_VALUE;
                if (tool > p.toolVersion) return KELM_XML_ERR_TOOL_VERSION;
                step = Step::Body;
                break;
            }
            case Step::Body:
                if (contains(line, "<data>")) continue;
                break;
            case Step::Declaration: break;
        }
        if (kept.size() + line.size() > KELM_XML_MAX_DOCUMENT_BYTES) return KELM_XML_ERR_NOT_XML;
        kept += line;
    }
    return std::ferror(file) ? KELM_XML_ERR_NOT_XML : KELM_XML_OK;
}

// ---- writer -------------------------------------------------------------------------------

class TreeWriter {
public:
    explicit TreeWriter(KELM_XmlParser_Base& parser) : p(parser) {}

    // A new element below parent. Null and the code in rc when it cannot be
    // built or a previous step failed.
    _KELM_XML_TREEITEM* add(_KELM_XML_TREEITEM* parent, const wchar_t* name, bool container);
    void leaf(_KELM_XML_TREEITEM* parent, const wchar_t* name, const std::wstring& value,
              const wchar_t* attribute = nullptr, const std::wstring& attributeValue = std::wstring());
    void number(_KELM_XML_TREEITEM* parent, const wchar_t* name, uint32_t value) {
        leaf(parent, name, std::to_wstring(value));
    }
    void text(_KELM_XML_TREEITEM* parent, const wchar_t* name, const std::string& utf8);
    void attribute(_KELM_XML_TREEITEM* item, const wchar_t* name, const std::wstring& value) {
        if (rc != KELM_XML_OK || item == nullptr) return;
        rc = p.AddTagAttrib(item, name, value);
    }
    void image(_KELM_XML_TREEITEM* parent, const unsigned char* bytes, uint32_t size);

    int rc = KELM_XML_OK;

private:
    KELM_XmlParser_Base& p;
};

_KELM_XML_TREEITEM* TreeWriter::add(_KELM_XML_TREEITEM* parent, const wchar_t* name, bool container) {
    if (rc != KELM_XML_OK) return nullptr;
    _KELM_XML_TREEITEM* item = p.BuildTag(name, container, false);
    if (item == nullptr) {
        rc = p.lastError != KELM_XML_OK ? p.lastError : KELM_XML_ERR_NAME;
        return nullptr;
    }
    if (p.AddTagItem(parent, item) != KELM_XML_OK) {
        delete item;
        rc = KELM_XML_ERR_NAME;
        return nullptr;
    }
    return item;
}

void TreeWriter::leaf(_KELM_XML_TREEITEM* parent, const wchar_t* name, const std::wstring& value,
                      const wchar_t* attribute, const std::wstring& attributeValue) {
    _KELM_XML_TREEITEM* item = add(parent, name, false);
    if (item == nullptr) return;
    // A text the document cannot carry fails the write rather than being
    // written empty.
    int r = p.AddTagValue(item, value);
    if (r == KELM_XML_OK && attribute != nullptr) r = p.AddTagAttrib(item, attribute, attributeValue);
    if (r != KELM_XML_OK) rc = r;
}

void TreeWriter::text(_KELM_XML_TREEITEM* parent, const wchar_t* name, const std::string& utf8) {
    if (rc != KELM_XML_OK) return;
    std::wstring wide;
    rc = toWide(utf8, wide);
    if (rc == KELM_XML_OK) leaf(parent, name, wide);
}

void TreeWriter::image(_KELM_XML_TREEITEM* parent, const unsigned char* bytes, uint32_t size) {
    if (rc != KELM_XML_OK) return;
    if (bytes == nullptr) size = 0;
    if (size > (KELM_XML_MAX_DOCUMENT_BYTES / 4) * 3) {
        rc = KELM_XML_ERR_LENGTH;
        return;
    }
    const uint32_t room = (size + 2) / 3 * 4 + 1;
    std::unique_ptr<char[]> encoded(new char[room]);
    const uint32_t n = KELM_XmlParser_Base::Base64Encode(bytes, encoded.get(), size, room);
    leaf(parent, L"data", std::wstring(encoded.get(), encoded.get() + n));
}

std::wstring longVersion(uint32_t packed) {
    return std::to_wstring((packed >> 16) & 0xFFu) + L"." + std::to_wstring((packed >> 8) & 0xFFu) + L"." +
           std::to_wstring(packed & 0xFFu);
}

void writeReader(TreeWriter& w, const KELM_XmlParser_Base& p, Version v, _KELM_XML_TREEITEM* root) {
    _KELM_XML_TREEITEM* reader = w.add(root, L"reader", true);
    w.number(reader, L"reader-type", p.readerType);
    for (const auto& entry : p.minVersions) {
        for (const Word& k : kKinds) {
            if (k.value != entry.first) continue;
            std::wstring word(k.word, k.word + std::strlen(k.word));
            w.leaf(reader, v == Version::V2 ? L"min-firmware-version" : L"firmware-version",
                   longVersion(entry.second), L"controller-type", word);
        }
    }
    if (p.hasDeviceId) w.number(reader, L"device-id", p.deviceId);
    if (p.hasCustomerId) w.number(reader, L"customer-id", p.customerId);
    if (p.hasReaderFunctions) w.number(reader, L"reader-functions", p.readerFunctions);
    if (p.hasTransponderDriver) w.number(reader, L"transponder-driver", p.transponderDriver);
    if (p.hasRegion) w.number(reader, L"region", p.regionCode);
    if (p.hasPortTypes) {
        static const wchar_t* const kPortWords[] = {L"Serial", L"Serial_RS4xx", L"LAN",
                                                    L"WLAN",   L"USB",          L"Bluetooth"};
        bool any = false;
        for (unsigned int bit = 0; bit < 6; ++bit) {
            if ((p.portTypes & (1u << bit)) == 0) continue;
            w.leaf(reader, L"port-type", kPortWords[bit]);
            any = true;
        }
        // Present without a known port: an empty word keeps it present.
        if (!any) w.leaf(reader, L"port-type", std::wstring());
    }
    if (p.hasFirmwareIdentifier) w.text(reader, L"firmware-identifier", p.firmwareIdentifier);
    for (const std::string& optional : p.optionals) w.text(reader, L"optional", optional);
    if (v == Version::V2) {
        for (unsigned char r : p.readerRevisions) w.number(reader, L"reader-revision", r);
        for (unsigned char a : p.readerAssemblies) w.number(reader, L"reader-assembly", a);
    }
}

void writeController(TreeWriter& w, const KELM_FW_UPD_DATA& r, _KELM_XML_TREEITEM* root) {
    _KELM_XML_TREEITEM* c = w.add(root, L"controller", true);
    w.number(c, L"controller-type", r.controllerType);
    w.number(c, L"controller-sub-type", r.controllerSubType);
    if (r.hasBankNumber) w.number(c, L"bank-number", r.bankNumber);
    w.number(c, L"acc-reset", r.accReset ? 1 : 0);
    w.number(c, L"rfc-reset", r.rfcReset ? 1 : 0);
    if (!r.firmwareFile.empty()) w.text(c, L"firmware-file", r.firmwareFile);
    w.text(c, L"firmware-version", r.firmwareVersion);
    if (r.hasOptionalInfo) {
        _KELM_XML_TREEITEM* info = w.add(c, L"optional-info", true);
        w.number(info, L"manufacturer-id", r.manufacturerId);
        w.number(info, L"chip-type-id", r.chipTypeId);
        w.leaf(info, L"revision-code", std::to_wstring(r.revisionCode), L"verify",
               r.verifyRevisionCode ? L"1" : L"0");
        w.leaf(info, L"flashsize", std::to_wstring(r.flashSize), L"verify", r.verifyFlashSize ? L"1" : L"0");
    }
    w.number(c, L"checksum", r.controllerChecksum);
    const uint32_t dataLength = r.isPartitioned ? 0 : r.dataLength;
    w.number(c, L"data-length", dataLength);
    if (!r.isPartitioned) {
        w.image(c, r.imageData, r.imageDataSize);
        return;
    }
    // The reader looks for the entry's data element before the partitions.
    w.leaf(c, L"data", std::wstring());
    for (const auto& length : r.partitionDataLength) {
        const uint32_t no = length.first;
        _KELM_XML_TREEITEM* part = w.add(c, L"partition", true);
        w.attribute(part, L"no", std::to_wstring(no));
        const auto sum = r.partitionChecksum.find(no);
        w.number(part, L"checksum", sum != r.partitionChecksum.end() ? sum->second : 0);
        w.number(part, L"data-length", length.second);
        const auto data = r.partitionData.find(no);
        const auto size = r.partitionDataSize.find(no);
        w.image(part, data != r.partitionData.end() ? data->second : nullptr,
                size != r.partitionDataSize.end() ? size->second : 0);
    }
}

}  // namespace

int readFull(KELM_XmlParser_Base& parser, Version version, bool streamLoaded, const Texts& texts) {
    if (texts.path.empty()) return KELM_XML_ERR_LENGTH;
    int rc;
    try {
        reset(parser);
        rc = TreeReader(parser, version).run(streamLoaded, texts);
    } catch (...) {
        parser.DeleteXmlTree();
        parser.clearData();
        rc = parser.lastError = KELM_XML_ERR_READ;
    }
    // The document text is not needed any more; a parser outlives its read.
    try {
        parser.LoadStream(std::wstring());
    } catch (...) {
    }
    return rc;
}

int readWithoutData(KELM_XmlParser_Base& parser, Version version, bool& streamLoaded, const Texts& texts) {
    try {
        // Nothing of an earlier read survives a scan that fails.
        reset(parser);
        std::unique_ptr<std::FILE, FileCloser> file(KELM::Internal::openFileForReading(texts.path.c_str()));
        if (!file) return parser.lastError = KELM_XML_ERR_OPEN;
        const std::string rootTag = "<" + (texts.rootName.empty() ? std::string(defaultRoot(version)) : texts.rootName) + ">";
        std::string kept;
        int rc = scanLines(file.get(), parser, version, rootTag, kept);
        file.reset();
        if (rc != KELM_XML_OK) return parser.lastError = rc;
        std::wstring wide;
        if (toWide(kept, wide) != KELM_XML_OK) return parser.lastError = KELM_XML_ERR_CHARACTER;
        kept = std::string();
        rc = parser.LoadStream(std::move(wide));
        if (rc != KELM_XML_OK) {
            parser.DeleteXmlTree();
            return parser.lastError = rc;
        }
        streamLoaded = true;
        rc = parser.SerializeIn(texts.path, texts.vendor, texts.rootName, texts.checksumKey);
        streamLoaded = false;
        return rc;
    } catch (...) {
        streamLoaded = false;
        return parser.lastError = KELM_XML_ERR_READ;
    }
}

uint32_t checksum(const KELM_XmlParser_Base& p, Version v) {
    using B = KELM_XmlParser_Base;
    auto text = [](uint32_t crc, const std::string& t) {
        return B::CalcCRC16CheckSum(crc, reinterpret_cast<const unsigned char*>(t.data()),
                                    static_cast<uint32_t>(t.size()));
    };
    uint32_t crc = KELM_XML_CHECKSUM_START;
    crc = text(crc, std::string(p.docType, strnlen(p.docType, sizeof p.docType)));
    crc = B::CalcCRC16CheckSum(crc, p.docVersion);
    if (v == Version::V2) crc = B::CalcCRC16CheckSum(crc, p.minToolVersion);
    crc = B::CalcCRC16CheckSum(crc, p.readerType);
    if (v == Version::V2) {
        for (unsigned char r : p.readerRevisions) crc = B::CalcCRC16CheckSum(crc, r);
        for (unsigned char a : p.readerAssemblies) crc = B::CalcCRC16CheckSum(crc, a);
    }
    for (const auto& entry : p.minVersions) {
        char version[16];
        std::snprintf(version, sizeof version, "%02d.%02d.%02d", static_cast<int>((entry.second >> 16) & 0xFFu),
                      static_cast<int>((entry.second >> 8) & 0xFFu), static_cast<int>(entry.second & 0xFFu));
        crc = text(crc, version);
    }
    if (p.hasDeviceId) crc = B::CalcCRC16CheckSum(crc, p.deviceId);
    if (p.hasCustomerId) crc = B::CalcCRC16CheckSum(crc, p.customerId);
    if (p.hasReaderFunctions) crc = B::CalcCRC16CheckSum(crc, p.readerFunctions);
    if (p.hasTransponderDriver) crc = B::CalcCRC16CheckSum(crc, p.transponderDriver);
    if (p.hasRegion) crc = B::CalcCRC16CheckSum(crc, p.regionCode);
    if (p.hasPortTypes) {
        uint32_t ports = p.portTypes;
        // Files up to version 1.2 carry a single port code instead of the mask.
        if (v == Version::V1 && p.docVersion <= kLowestV1Version) {
            if (ports & 0x03u) ports = 0;
            else if (ports & 0x0Cu) ports = 2;
            else if (ports & 0x10u) ports = 1;
            else if (ports & 0x20u) ports = 3;
            else ports = 0xFF;
        }
        crc = B::CalcCRC16CheckSum(crc, ports);
    }
    if (p.hasOptional) {
        for (const std::string& optional : p.optionals) crc = text(crc, optional);
    }
    for (const auto& entry : p.updateDataByType) {
        const KELM_FW_UPD_DATA* r = entry.second;
        if (r == nullptr) continue;
        crc = B::CalcCRC16CheckSum(crc, entry.first);
        crc = B::CalcCRC16CheckSum(crc, r->controllerSubType);
        if (r->hasBankNumber) crc = B::CalcCRC16CheckSum(crc, r->bankNumber);
        crc = B::CalcCRC16CheckSum(crc, r->accReset ? 1u : 0u);
        crc = B::CalcCRC16CheckSum(crc, r->rfcReset ? 1u : 0u);
        crc = B::CalcCRC16CheckSum(crc, r->dataLength);
        crc = text(crc, r->firmwareVersion);
        if (r->isPartitioned) {
            for (const auto& length : r->partitionDataLength) crc = B::CalcCRC16CheckSum(crc, length.second);
        }
        if (r->hasOptionalInfo) {
            crc = B::CalcCRC16CheckSum(crc, r->manufacturerId);
            crc = B::CalcCRC16CheckSum(crc, r->chipTypeId);
            if (r->verifyRevisionCode) crc = B::CalcCRC16CheckSum(crc, r->revisionCode);
            if (r->verifyFlashSize) crc = B::CalcCRC16CheckSum(crc, r->flashSize);
        }
    }
    return crc;
}

int write(KELM_XmlParser_Base& p, Version v, const Texts& t) {
    if (t.path.empty()) return KELM_XML_ERR_LENGTH;
    try {
        p.writeMode = true;
        p.DeleteXmlTree();
        p.minToolVersion = v == Version::V2 ? p.toolVersion : 0;
        p.docVersion = p.parserDocVersion;
        p.libVersion = 0;
        p.serviceLibVersion = 0;
        p.fileChecksum = 0;
        std::memset(p.docType, 0, sizeof p.docType);
        std::memset(p.vendorName, 0, sizeof p.vendorName);
        std::memset(p.commentText, 0, sizeof p.commentText);
        std::memcpy(p.docType, kDocType, sizeof kDocType);

        auto fail = [&p](int rc) {
            p.DeleteXmlTree();
            p.writeMode = false;
            return p.lastError = rc;
        };
        const std::string rootName = t.rootName.empty() ? defaultRoot(v) : t.rootName;
        std::wstring rootWide;
        if (toWide(rootName, rootWide) != KELM_XML_OK) return fail(KELM_XML_ERR_CHARACTER);
        _KELM_XML_TREEITEM* root = p.BuildTag(rootWide, true, false);
        if (root == nullptr) {
            p.writeMode = false;
            return p.lastError;
        }
        if (p.AddTagItem(nullptr, root) != KELM_XML_OK) {
            delete root;
            return fail(KELM_XML_ERR_NAME);
        }

        uint32_t sum = p.CalcChecksum();
        if (!t.checksumKey.empty())
            sum = KELM_XmlParser_Base::CalcCRC16CheckSum(
                sum, reinterpret_cast<const unsigned char*>(t.checksumKey.data()),
                static_cast<uint32_t>(t.checksumKey.size()));
        p.fileChecksum = sum;

        // The header names this library's version as the writing library.
        _KELM_XML_UPD_INFO info;
        info.vendorName = t.vendor;
        info.libVersionMajor = info.serviceVersionMajor = static_cast<int32_t>((p.toolVersion >> 8) & 0xFFu);
        info.libVersionMinor = info.serviceVersionMinor = static_cast<int32_t>(p.toolVersion & 0xFFu);
        int rc = p.SerializeHeaderOut(root, &info);
        if (rc != KELM_XML_OK) return fail(rc);  // the header writer has released the tree

        TreeWriter w(p);
        writeReader(w, p, v, root);
        for (const KELM_FW_UPD_DATA* r : p.updateDataList) {
            if (r != nullptr) writeController(w, *r, root);
        }
        if (w.rc != KELM_XML_OK) return fail(w.rc);

        rc = p.OpenDoc(t.path.c_str(), "w");
        if (rc == KELM_XML_OK) rc = p.WriteDoc();
        p.CloseDoc();
        return fail(rc);
    } catch (...) {
        p.CloseDoc();
        p.DeleteXmlTree();
        p.writeMode = false;
        return p.lastError = KELM_XML_ERR_WRITE;
    }
}

namespace {

const wchar_t* const kFirstCommentLine = L"<!-- Firmware update file of VARQ SYSTEMS AG -->\n";
const wchar_t* const kFixedCommentLines[] = {
    L"<!-- Written by the firmware update library of VARQ SYSTEMS AG. -->\n",
    L"<!-- The file names the readers it fits and carries one image per controller. -->\n",
    L"<!-- Load it with the firmware update tools of VARQ SYSTEMS AG only. -->\n",
    L"<!-- Do not edit the file: the checksum of the file header covers -->\n",
    L"<!-- the reader conditions and the controller entries, -->\n",
    L"<!-- and a file whose checksum does not match is refused. -->\n",
    L"<!-- Each image is Base64 text in a data element of one line. -->\n",
    L"<!-- Keep the file as it was delivered, -->\n",
    L"<!-- together with the release notes of the firmware. -->\n",
};
const wchar_t* const kLastCommentLine = L"<!-- Copyright VARQ SYSTEMS AG. All rights reserved. -->\n";

// One line of the caller's comment as an XML comment line: no "--" inside,
// no character that XML cannot carry.
std::wstring commentLine(std::wstring line) {
    for (wchar_t& c : line) {
        if ((c < 0x20 && c != L'\t') || c == 0xFFFE || c == 0xFFFF) c = L' ';
    }
    std::size_t at;
    while ((at = line.find(L"--")) != std::wstring::npos) line.insert(at + 1, 1, L' ');
    return L"<!-- " + line + L" -->\n";
}

}  // namespace

std::wstring commentBlock(const std::wstring& comment) {
    std::wstring block = L"\n\n";
    block += kFirstCommentLine;
    if (comment.empty()) {
        for (const wchar_t* line : kFixedCommentLines) block += line;
        block += L"\n";
        block += kLastCommentLine;
    } else {
        std::size_t start = 0;
        while (start <= comment.size()) {
            std::size_t end = comment.find(L'\n', start);
            if (end == std::wstring::npos) end = comment.size();
            std::wstring line = comment.substr(start, end - start);
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            block += line.empty() ? std::wstring(L"\n") : commentLine(line);
            start = end + 1;
        }
    }
    block += L"\n\n";
    return block;
}

}  // namespace kelm_fwbody
