#include "IntCfgXml.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "HexConvert.h"
#include "IntCfgMem.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "KelmRdrId.h"
#include "KelmRdrInfo.h"
#include "LibInfo.h"

namespace KELM {
namespace Internal {

namespace {

const wchar_t* const kEepromName = L"Reader EEPROM-Parameter";
const wchar_t* const kRamName = L"Reader RAM-Parameter";

// Texts the file only shows and a load never reads: the reader's own texts
// (its information report, its device id), the connector's and this
// system's. Bytes that are no UTF-8 and characters XML cannot carry become
// U+FFFD, so that what a reader reports can never make a save fail.
std::wstring wide(const std::string& text) { return ZkWStringConvert::toXmlTextReplacing(text); }

std::wstring wideNumber(long long value) { return wide(std::to_string(value)); }

// The reader type as the file gives it: an unsigned number whose base its
// prefix tells ("0x" hexadecimal, a leading 0 octal), 0 for a text without a
// number. A sign or a number beyond 32 bits is no reader type.
bool parseReaderType(const std::string& text, uint32_t& type) {
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    if (*s == '-' || *s == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 0);
    if (end == s) {
        type = 0;
        return true;
    }
    if (errno == ERANGE || v > UINT32_MAX) return false;
    type = static_cast<uint32_t>(v);
    return true;
}

// The page number of a page element's name: "CFG" and a decimal number
// without leading zeros; false for any other name.
bool pageOfName(const std::wstring& name, uint32_t& page) {
    if (name.size() < 4 || name.size() > 13 || name.compare(0, 3, L"CFG") != 0) return false;
    if (name[3] == L'0' && name.size() > 4) return false;
    uint64_t v = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') return false;
        v = v * 10 + static_cast<uint64_t>(name[i] - L'0');
    }
    if (v > UINT32_MAX) return false;
    page = static_cast<uint32_t>(v);
    return true;
}

// A whole decimal number in the signed 32-bit range; false for anything else
// (empty text, trailing characters, overflow).
bool parseInt32(const std::string& text, long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<long>(v);
    return true;
}

// Which blocks the file of a reader type holds. A type the reader core
// knows without a configuration memory (16 and 141 have none, 140, 396 and
// 652 none in RAM) has no block for it: its image has no pages, or for the
// RAM only those a file-to-reader transfer copied from the EEPROM image,
// which are no data of the reader. A type it does not know has images of 0
// pages, and a block in its file cannot be loaded.
struct Blocks {
    bool eeprom = true;
    bool ram = false;
};

Blocks blocksOf(uint32_t type) {
    uint32_t ramPages = 0, eepromPages = 0, pageSize = 0;
    Blocks b;
    if (!ReaderBase::pageGeometry(type, ramPages, eepromPages, pageSize)) return b;
    b.eeprom = eepromPages != 0;
    b.ram = ramPages != 0;
    return b;
}

// Deletes the tree on every way out of an operation.
struct TreeGuard {
    KELM_XMLBase& doc;
    ~TreeGuard() {
        doc.CloseDoc();
        doc.DeleteXmlTree();
    }
};

}  // namespace

// The file holds the page bytes in clear: a new file is readable by its
// owner only.
ConfigXml::ConfigXml() { SetCreateMode(0600); }

ConfigXml::~ConfigXml() = default;

int ConfigXml::serializeReaderConfigToFile(ReaderBase& reader, const std::string& fileName,
                                           const CustomXmlData& customData) {
    TreeGuard guard{*this};
    const ReaderInfo info = reader.readerInfo();
    const Connector connector = reader.currentConnector();

    _KELM_XML_TREEITEM* root = BuildTag(L"ARVO", true, false);
    if (root == nullptr) return GetLastError();
    m_aRootItems.push_back(root);
    _KELM_XML_TREEITEM* header = BuildTag(L"file-header", true, false);
    if (header == nullptr) return GetLastError();
    if (AddTagItem(root, header) != 0) {
        delete header;
        return GetLastError();
    }

    auto leaf = [&](const wchar_t* name, const std::wstring& value) -> bool {
        _KELM_XML_TREEITEM* item = BuildTag(name, false, false);
        if (item == nullptr) return false;
        if (AddTagItem(header, item) != 0) {
            delete item;
            return false;
        }
        return AddTagValue(item, value) == 0;
    };

    const uint32_t type = reader.getReaderType();
    bool ok = leaf(L"document-type", L"Reader Configuration File") && leaf(L"document-version", L"1.0") &&
              leaf(L"reader-family", L"PEXO") && leaf(L"reader-name", wide(ReaderType::toString(type))) &&
              leaf(L"reader-type", wideNumber(type)) && leaf(L"device-id", wide(info.deviceIdToHexString()));
    if (ok && connector.type == 1) {
        ok = leaf(L"communication-mode", L"Serial") && leaf(L"bus-address", wideNumber(connector.busAddress)) &&
             leaf(L"com-port", wide(connector.comDevice));
    } else if (ok && connector.type == 2) {
        ok = leaf(L"communication-mode", L"USB");
    } else if (ok && connector.type == 3) {
        ok = leaf(L"communication-mode", L"TCP") && leaf(L"host-address", wide(connector.tcpIpAddress)) &&
             leaf(L"port-number", wideNumber(connector.tcpPort));
    }
    // The application's items are read back by a load: one that cannot be
    // written as it is fails the save (-516) instead of being changed.
    auto item = [&](const wchar_t* name, const std::string& text) -> bool {
        std::wstring value;
        if (ZkWStringConvert::stringToWstring(text, value) != 0) {
            SetLastError(KELM_XML_ERR_CHARACTER);
            return false;
        }
        return leaf(name, value);
    };
    if (ok && !customData.comment.empty()) ok = item(L"comment", customData.comment);
    if (ok) {
        char date[32] = {0};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
        ok = item(L"program-name", customData.appName) && item(L"program-version", customData.appVersion) &&
             leaf(L"kelm-version", wide(Utility::LibInfo::libVersion())) && leaf(L"date", wide(date));
    }
    if (ok) {
        const std::string report = info.getReport();
        if (!report.empty()) ok = leaf(L"reader-info", wide(report));
    }
    if (!ok) return GetLastError();

    const ConfigMemory& eeprom = reader.getConfigMemory(true);
    if (eeprom.pageCount != 0 && eeprom.pageSize != 0) {
        if (const int r = serializeDataArray(eeprom, root, kEepromName)) return r;
    }
    const ConfigMemory& ram = reader.getConfigMemory(false);
    if (ram.pageCount != 0 && ram.pageSize != 0 && blocksOf(type).ram) {
        if (const int r = serializeDataArray(ram, root, kRamName)) return r;
    }

    if (const int r = OpenDoc(fileName.c_str(), "w", false)) return r;
    return WriteDoc();
}

int ConfigXml::serializeDataArray(const ConfigMemory& image, _KELM_XML_TREEITEM* parent, const std::wstring& name) {
    if (parent == nullptr) return SetLastError(KELM_XML_ERR_NULL);
    _KELM_XML_TREEITEM* block = BuildTag(L"data-array", true, false);
    if (block == nullptr) return GetLastError();
    if (AddTagItem(parent, block) != 0) {
        delete block;
        return GetLastError();
    }
    if (AddTagAttrib(block, L"name", name) != 0 || AddTagAttrib(block, L"blocks", wideNumber(image.pageCount)) != 0 ||
        AddTagAttrib(block, L"size", wideNumber(static_cast<long long>(image.pageSize) + 2)) != 0)
        return GetLastError();

    // Pages may hold the reader's password: the copy is wiped when freed.
    ZkWipedBytes bytes;
    for (uint32_t p = 0; p < image.pageCount; ++p) {
        if (!image.getPage(p, bytes)) continue;
        _KELM_XML_TREEITEM* page = BuildTag(L"CFG" + wideNumber(p), false, true);
        if (page == nullptr) return GetLastError();
        if (AddTagItem(block, page) != 0) {
            delete page;
            return GetLastError();
        }
        std::size_t i = 0;
        for (; i < bytes.size(); ++i) {
            if (AddTagAttrib(page, L"b" + wideNumber(static_cast<long long>(i)),
                             wide(Utility::HexConvert::toString(bytes[i], 2))) != 0)
                return GetLastError();
        }
        for (int pad = 0; pad < 2; ++pad, ++i) {
            if (AddTagAttrib(page, L"b" + wideNumber(static_cast<long long>(i)), L"00") != 0) return GetLastError();
        }
    }
    return SetLastError(KELM_XML_OK);
}

int ConfigXml::deserializeReaderConfigFromFile(ReaderBase& reader, const std::string& fileName,
                                               CustomXmlData& customData) {
    TreeGuard guard{*this};
    if (const int r = OpenDoc(fileName.c_str(), "r", false)) return r;
    if (const int r = IsXmlDoc()) return r;
    if (const int r = HasARVOTag()) return r;
    if (const int r = ReadDoc()) return r;
    CloseDoc();

    _KELM_XML_TREEITEM* root = FindTag(L"ARVO", false, false, false);
    if (root == nullptr) return GetLastError();
    m_aRootItems.push_back(root);
    _KELM_XML_TREEITEM* header = FindTag(L"file-header", false, false, false);
    if (header == nullptr) return GetLastError();
    root->aTagItems.push_back(header);

    // The header element of that name hung under "file-header", or null
    // with the search's code as the last error.
    auto find = [&](const wchar_t* name) -> _KELM_XML_TREEITEM* {
        _KELM_XML_TREEITEM* item = FindTag(name, false, false, false);
        if (item != nullptr) header->aTagItems.push_back(item);
        return item;
    };
    auto value = [&](_KELM_XML_TREEITEM* item, std::string& out) {
        return ZkWStringConvert::wstringToString(item->sTagValue, out) == 0;
    };

    _KELM_XML_TREEITEM* item = find(L"document-type");
    if (item == nullptr) return GetLastError();
    if (item->sTagValue != L"Reader Configuration File") return SetLastError(KELM_XML_ERR_DOC_TYPE);
    m_sDocType = item->sTagValue;
    item = find(L"document-version");
    if (item == nullptr) return GetLastError();
    if (item->sTagValue != L"1.0") return SetLastError(KELM_XML_ERR_DOC_VERSION);
    m_sDocVersion = item->sTagValue;
    if (find(L"reader-family") == nullptr) return GetLastError();
    item = find(L"reader-type");
    if (item == nullptr) return SetLastError(KELM_XML_ERR_NO_READER_TYPE);
    std::string text;
    uint32_t type = 0;
    if (!value(item, text) || !parseReaderType(text, type)) return SetLastError(KELM_XML_ERR_NO_READER_TYPE);

    // The whole file is read into copies first and taken over only when all
    // of it could be read: a failed load changes nothing.
    const bool connected = reader.isConnected();
    ConfigMemory eeprom, ram;
    if (connected) {
        if (type != reader.getReaderType()) return SetLastError(KELM_XML_ERR_READER_TYPE);
        std::lock_guard<std::mutex> lock(reader.configLock());
        eeprom.setSizes(reader.getConfigMemory(true).pageCount, reader.getConfigMemory(true).pageSize);
        ram.setSizes(reader.getConfigMemory(false).pageCount, reader.getConfigMemory(false).pageSize);
    } else {
        // An unknown type has images of 0 pages, which no block fits.
        uint32_t ramPages = 0, eepromPages = 0, pageSize = 0;
        ReaderBase::pageGeometry(type, ramPages, eepromPages, pageSize);
        eeprom.setSizes(eepromPages, eepromPages != 0 ? pageSize : 0);
        ram.setSizes(ramPages, ramPages != 0 ? pageSize : 0);
    }

    CustomXmlData items = customData;
    const struct {
        const wchar_t* name;
        std::string* target;
    } itemElements[] = {{L"program-name", &items.appName},
                        {L"program-version", &items.appVersion},
                        {L"comment", &items.comment}};
    for (const auto& e : itemElements) {
        if ((item = find(e.name)) == nullptr) continue;  // a missing one stays as the caller passed it
        if (!value(item, *e.target)) return SetLastError(KELM_XML_ERR_CHARACTER);
    }

    // Each block the type's files hold is loaded; a RAM block in the file of
    // a type without RAM configuration (saved by earlier builds after a
    // file-to-reader transfer) is not read, and that RAM image stays as it was.
    const Blocks blocks = blocksOf(type);
    const bool loadRam = blocks.ram && ram.pageCount != 0 && ram.pageSize != 0;
    if (blocks.eeprom) {
        if (const int r = deserializeDataArray(eeprom, root, kEepromName)) return r;
    }
    if (loadRam) {
        if (const int r = deserializeDataArray(ram, root, kRamName)) return r;
    }

    if (!connected) reader.setReaderType(type);  // sizes the images and selects the type's parameter map
    {
        std::lock_guard<std::mutex> lock(reader.configLock());
        ConfigMemory& e = reader.getConfigMemory(true);
        ConfigMemory& r = reader.getConfigMemory(false);
        // An identification the reader sent meanwhile may have changed the type.
        if (reader.getReaderType() != type || e.pageCount != eeprom.pageCount || e.pageSize != eeprom.pageSize ||
            r.pageCount != ram.pageCount || r.pageSize != ram.pageSize)
            return SetLastError(KELM_XML_ERR_READER_TYPE);
        if (blocks.eeprom) e = eeprom;
        if (loadRam) r = ram;
    }
    customData = items;
    return SetLastError(KELM_XML_OK);
}

int ConfigXml::deserializeDataArray(ConfigMemory& image, _KELM_XML_TREEITEM* parent, const std::wstring& name) {
    if (parent == nullptr) return SetLastError(KELM_XML_ERR_NULL);
    _KELM_XML_TREEITEM* block = FindTag(L"data-array", L"name", name, false, true);
    if (block == nullptr) return GetLastError();
    // Released on every way out.
    std::unique_ptr<_KELM_XML_TREEITEM> owner(block);

    const auto& attribs = block->aTagAttribs;
    auto attribText = [](const _KELM_XML_ATTRIBUTE* a) {
        std::string out;
        ZkWStringConvert::wstringToString(a->sAttribValue, out);
        return out;
    };
    long blocks = 0;
    if (attribs.size() < 2 || attribs[1] == nullptr || attribs[1]->sAttribName != L"blocks" ||
        !parseInt32(attribText(attribs[1]), blocks) || blocks <= 0)
        return SetLastError(KELM_XML_ERR_ATTRIBUTE);
    long size = 0;
    if (attribs.size() < 3 || attribs[2] == nullptr || attribs[2]->sAttribName != L"size" ||
        !parseInt32(attribText(attribs[2]), size))
        return SetLastError(KELM_XML_ERR_CONFIG_DATA);
    if (size != 4 && size != 16 && size != 32 && size != 64) return SetLastError(KELM_XML_ERR_CONFIG_DATA);
    // The block must match the image it is loaded into.
    if (static_cast<unsigned long>(size) != static_cast<unsigned long>(image.pageSize) + 2)
        return SetLastError(KELM_XML_ERR_CONFIG_DATA);
    const std::size_t dataBytes = static_cast<std::size_t>(size - 2);

    // The block is read in one pass, into a copy that replaces the image only
    // when the whole block could be read. A block holds page elements alone;
    // anything else in it (another element, text, a page element that cannot
    // be read, twice or beyond the image) means the file is damaged, and
    // loading around it could drop a page unnoticed. A page without an
    // element stays 0 and not valid.
    ConfigMemory staged = image;
    staged.clear();
    ZkWipedBytes bytes;
    const int walk = WalkWindow([&](std::unique_ptr<_KELM_XML_TREEITEM> pageItem) -> int {
        uint32_t p = 0;
        if (pageItem == nullptr || !pageOfName(pageItem->sTagName, p)) return KELM_XML_ERR_CONFIG_DATA;
        if (p >= static_cast<uint32_t>(blocks) || p >= staged.pageCount || staged.isPageValid(p))
            return KELM_XML_ERR_CONFIG_DATA;
        bytes.clear();
        for (std::size_t i = 0; i < dataBytes; ++i) {
            if (i >= pageItem->aTagAttribs.size() || pageItem->aTagAttribs[i] == nullptr)
                return KELM_XML_ERR_CONFIG_DATA;
            const _KELM_XML_ATTRIBUTE* a = pageItem->aTagAttribs[i];
            if (a->sAttribName != L"b" + wideNumber(static_cast<long long>(i))) return KELM_XML_ERR_CONFIG_DATA;
            const std::string text = attribText(a);
            auto isHex = [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            };
            if (text.size() != 2 || !isHex(text[0]) || !isHex(text[1])) return KELM_XML_ERR_CONFIG_DATA;
            const uint32_t v = Utility::HexConvert::toUInt32(text);
            if (v > 0xFF) return KELM_XML_ERR_CONFIG_DATA;
            bytes.push_back(static_cast<unsigned char>(v));
        }
        if (!staged.putPage(p, bytes)) return KELM_XML_ERR_CONFIG_DATA;
        staged.setPageValid(p);
        // The reader need not hold what the file does: the page counts as
        // changed, so that a change or an apply writes it.
        staged.modifiedPages.insert(p);
        return KELM_XML_OK;
    });
    if (walk != KELM_XML_OK) return SetLastError(walk);
    image = std::move(staged);
    return SetLastError(KELM_XML_OK);
}

}  // namespace Internal
}  // namespace KELM
