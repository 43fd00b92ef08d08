#include "ZkFwUpdateInfo.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "FwFileOpen.h"
#include "zkHelper.h"
#include "zkNumber.h"
#include "zkParameter.h"

namespace {

using Map = ZkParameter::Map;

const char* const kDefaultVendor = "VARQ SYSTEMS AG";

// Digits only, without sign or blanks, and no overflow of 64 bits.
bool parseDecimal(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

const std::string* valueOf(const Map& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

void readU64(const Map& map, const char* key, uint64_t& field) {
    const std::string* text = valueOf(map, key);
    uint64_t v;
    if (text != nullptr && parseDecimal(*text, v)) field = v;
}

void readU32(const Map& map, const char* key, uint32_t& field) {
    const std::string* text = valueOf(map, key);
    uint64_t v;
    if (text != nullptr && parseDecimal(*text, v) && v <= UINT32_MAX) field = static_cast<uint32_t>(v);
}

void readI32(const Map& map, const char* key, int32_t& field) {
    const std::string* text = valueOf(map, key);
    if (text == nullptr) return;
    const bool negative = !text->empty() && (*text)[0] == '-';
    uint64_t v;
    if (!parseDecimal(text->substr(negative ? 1 : 0), v)) return;
    if (negative && v <= static_cast<uint64_t>(INT32_MAX) + 1)
        field = static_cast<int32_t>(-static_cast<int64_t>(v));
    else if (!negative && v <= static_cast<uint64_t>(INT32_MAX))
        field = static_cast<int32_t>(v);
}

// Hex digits, optionally behind "0x", that fit 32 bits; anything else leaves
// the field unset.
void readDeviceId(const Map& map, const char* key, uint32_t& field) {
    const std::string* text = valueOf(map, key);
    if (text != nullptr) ZkNumber::readHex32(*text, field);
}

// major.minor.patch, optionally "-" and a revision; each number must fit an
// int, and a version that does not come out valid stays unset.
void readVersion(const Map& map, const char* key, ZkLibVersion& field) {
    const std::string* text = valueOf(map, key);
    if (text == nullptr) return;
    const char* p = text->c_str();
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE || v < 0 || v > INT_MAX) return;
        p = end;
        if (i < 2) {
            if (*p != '.') return;
            ++p;
        }
    }
    const ZkLibVersion version(*text);
    if (version.isValid()) field = version;
}

void readText(const Map& map, const char* key, std::string& field) {
    const std::string* text = valueOf(map, key);
    if (text != nullptr) field = *text;
}

void line(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The bodies of the sections of an info text by name, found in one pass: the
// first "[name]" of each name counts, and a body reaches to the next "[" or
// the end of the text, as ZkParameter::getSection has it. Looking every
// image section up with getSection would scan the text once per image, which
// a text of many small sections turns into quadratic time.
class SectionIndex {
public:
    explicit SectionIndex(const std::string& text) : m_text(text) {
        size_t open = text.find('[');
        while (open != std::string::npos) {
            size_t close = open + 1;
            while (close < text.size() && text[close] != '[' && text[close] != ']') ++close;
            if (close >= text.size()) break;
            if (text[close] == '[') {
                open = close;
                continue;
            }
            const size_t start = close + 1;
            const size_t next = text.find('[', start);
            const size_t end = next == std::string::npos ? text.size() : next;
            std::string name = text.substr(open + 1, close - open - 1);
            if (name == "HEADER" || name.compare(0, 5, "IMAGE") == 0)
                m_bodies.emplace(std::move(name), std::make_pair(start, end));
            open = next;
        }
    }

    std::string body(const std::string& name) const {
        const auto it = m_bodies.find(name);
        if (it == m_bodies.end()) return std::string();
        return m_text.substr(it->second.first, it->second.second - it->second.first);
    }

private:
    const std::string& m_text;
    std::unordered_map<std::string, std::pair<size_t, size_t>> m_bodies;
};

}  // namespace

// ---- ZkFwUpdateHeader ----

ZkFwUpdateHeader::ZkFwUpdateHeader() { clear(); }

void ZkFwUpdateHeader::clear() {
    m_vendor = kDefaultVendor;
    m_readerType = 0;
    m_readerRevisions.clear();
    m_readerAssemblies.clear();
    m_deviceId = 0;
    m_customerId = 0;
    m_readerFunction = 0;
    m_transponderDriver = 0;
    m_uhfRegion = 0;
    m_portTypes.clear();
    m_requiredUpdateLibrary.clear();
}

void ZkFwUpdateHeader::addPortType(const std::string& portType) {
    if (!m_portTypes.empty()) m_portTypes += ';';
    m_portTypes += portType;
}

bool ZkFwUpdateHeader::isPortType(const std::string& portType) const {
    return m_portTypes.find(portType) != std::string::npos;
}

void ZkFwUpdateHeader::intStringToVector(const std::string& text, std::vector<unsigned char>& values) {
    values.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            uint64_t v;
            if (!parseDecimal(text.substr(start, end - start), v)) {
                values.clear();
                return;
            }
            values.push_back(static_cast<unsigned char>(v & 0xFF));
        }
        start = end + 1;
    }
}

void ZkFwUpdateHeader::intVectorToString(const std::vector<unsigned char>& values, std::string& text) {
    text.clear();
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ';';
        text += std::to_string(static_cast<int>(values[i]));
    }
}

std::string ZkFwUpdateHeader::toString() const {
    std::string out, list;
    line(out, "Vendor", quoted(m_vendor));
    line(out, "ReaderType", std::to_string(m_readerType));
    intVectorToString(m_readerRevisions, list);
    line(out, "ReaderRevisions", list);
    intVectorToString(m_readerAssemblies, list);
    line(out, "ReaderAssemblies", list);
    line(out, "DeviceId", ZkHelper::deviceIdToHexString(m_deviceId));
    line(out, "CustomerId", std::to_string(m_customerId));
    line(out, "ReaderFunction", std::to_string(m_readerFunction));
    line(out, "TransponderDriver", std::to_string(m_transponderDriver));
    line(out, "UhfRegion", std::to_string(m_uhfRegion));
    line(out, "PortTypes", m_portTypes);
    line(out, "RequiredUpdateLibrary", m_requiredUpdateLibrary.toString(2));
    return out;
}

void ZkFwUpdateHeader::fromString(const std::string& body) {
    clear();
    Map map;
    ZkParameter::sectionToMap(body, map, '\n', false);
    readText(map, "Vendor", m_vendor);
    readU32(map, "ReaderType", m_readerType);
    if (const std::string* text = valueOf(map, "ReaderRevisions")) intStringToVector(*text, m_readerRevisions);
    if (const std::string* text = valueOf(map, "ReaderAssemblies")) intStringToVector(*text, m_readerAssemblies);
    readDeviceId(map, "DeviceId", m_deviceId);
    readU32(map, "CustomerId", m_customerId);
    readU32(map, "ReaderFunction", m_readerFunction);
    readU32(map, "TransponderDriver", m_transponderDriver);
    readI32(map, "UhfRegion", m_uhfRegion);
    readText(map, "PortTypes", m_portTypes);
    readVersion(map, "RequiredUpdateLibrary", m_requiredUpdateLibrary);
}

// ---- ZkFwUpdateImage ----

ZkFwUpdateImage::ZkFwUpdateImage() { clear(); }

void ZkFwUpdateImage::clear() {
    m_imageVersion.clear();
    m_imageHash = ZkFwHash();
    m_imageLength = 0;
    m_imageFilename.clear();
    m_controllerType = 0;
    m_bankNo = -1;
    m_minCurrentImageVersion.clear();
    m_manufacturerId = -1;
    m_chipTypeId = -1;
    m_revisionCode = -1;
    m_flashSize = 0;
}

std::string ZkFwUpdateImage::toString() const {
    std::string out;
    line(out, "ImageLength", std::to_string(m_imageLength));
    line(out, "ImageHash", m_imageHash.toString());
    line(out, "ImageVersion", m_imageVersion.toString(2));
    line(out, "ImageFilename", quoted(m_imageFilename));
    line(out, "ControllerType", std::to_string(m_controllerType));
    line(out, "BankNo", std::to_string(m_bankNo));
    line(out, "MinCurrentImageVersion", m_minCurrentImageVersion.toString(2));
    line(out, "ManufacturerId", std::to_string(m_manufacturerId));
    line(out, "ChipTypeId", std::to_string(m_chipTypeId));
    line(out, "RevisionCode", std::to_string(m_revisionCode));
    line(out, "FlashSize", std::to_string(m_flashSize));
    return out;
}

void ZkFwUpdateImage::fromString(const std::string& body) {
    clear();
    Map map;
    ZkParameter::sectionToMap(body, map, '\n', false);
    readU64(map, "ImageLength", m_imageLength);
    if (const std::string* text = valueOf(map, "ImageHash")) m_imageHash.fromString(*text);
    readVersion(map, "ImageVersion", m_imageVersion);
    readText(map, "ImageFilename", m_imageFilename);
    readU32(map, "ControllerType", m_controllerType);
    readI32(map, "BankNo", m_bankNo);
    readVersion(map, "MinCurrentImageVersion", m_minCurrentImageVersion);
    readI32(map, "ManufacturerId", m_manufacturerId);
    readI32(map, "ChipTypeId", m_chipTypeId);
    readI32(map, "RevisionCode", m_revisionCode);
    readU64(map, "FlashSize", m_flashSize);
}

// ---- ZkFwUpdateInfo ----

void ZkFwUpdateInfo::clear() {
    m_header.clear();
    m_images.clear();
}

std::string ZkFwUpdateInfo::toString() const {
    std::string out = ZkParameter::buildSectionBody("HEADER", m_header.toString());
    for (size_t n = 0; n < m_images.size(); ++n)
        out += ZkParameter::buildSectionBody("IMAGE" + std::to_string(n), m_images[n].toString());
    return out;
}

void ZkFwUpdateInfo::fromString(const std::string& text) {
    clear();
    const SectionIndex sections(text);
    const std::string header = sections.body("HEADER");
    if (!header.empty()) m_header.fromString(header);
    for (size_t n = 0;; ++n) {
        const std::string body = sections.body("IMAGE" + std::to_string(n));
        if (body.empty()) break;
        m_images.emplace_back();
        m_images.back().fromString(body);
    }
}

bool ZkFwUpdateInfo::toFile(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const std::string text = toString();
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes reach the file only at the close, which can fail as well.
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

bool ZkFwUpdateInfo::fromFile(const std::string& path) {
    FILE* file = KELM::Internal::openFileForReading(path.c_str());
    if (file == nullptr) return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (!ok) return false;
    fromString(text);
    return true;
}
