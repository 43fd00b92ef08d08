#include "ZkFwUpdateInfo.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <utility>

#include "FwFileOpen.h"
#include "zkHelper.h"
#include "zkNumber.h"
#include "zkParameter.h"

namespace {

using Map = ZkParameter::Map;

const char* const kDefaultVendor = "VARQ SYSTEMS AG";

const std::string* valueOf(const Map& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// The readers below set a field only from a value that is its whole number
// (or version); any other value of a key that is present names the key in
// damaged (the first one counts), so that the file is refused rather than
// read with the default, which for a requirement means "any reader".
void markDamaged(std::string& damaged, const char* key) {
    if (damaged.empty()) damaged = key;
}

template <typename T>
void readNumber(const Map& map, const char* key, T& field, std::string& damaged, T min = std::numeric_limits<T>::min(),
                T max = std::numeric_limits<T>::max()) {
    const std::string* text = valueOf(map, key);
    if (text != nullptr && ZkNumber::read(*text, field, min, max) != ZkNumber::Status::Ok) markDamaged(damaged, key);
}

// Hex digits, optionally behind "0x", that fit 32 bits.
void readDeviceId(const Map& map, const char* key, uint32_t& field, std::string& damaged) {
    const std::string* text = valueOf(map, key);
    if (text != nullptr && ZkNumber::readHex32(*text, field) != ZkNumber::Status::Ok) markDamaged(damaged, key);
}

// major.minor.patch, optionally "-" and a revision; each number digits up
// to maxPart. "-.-.-", the form an unset version is written in, and the
// empty text leave it unset.
void readVersion(const Map& map, const char* key, ZkLibVersion& field, std::string& damaged,
                 long maxPart = INT_MAX) {
    const std::string* text = valueOf(map, key);
    if (text == nullptr || text->empty() || *text == "-.-.-") return;
    const char* p = text->c_str();
    for (int i = 0; i < 3; ++i) {
        if (*p < '0' || *p > '9') return markDamaged(damaged, key);
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE || v < 0 || v > maxPart) return markDamaged(damaged, key);
        p = end;
        if (i < 2) {
            if (*p != '.') return markDamaged(damaged, key);
            ++p;
        }
    }
    if (*p != '\0' && (*p != '-' || p[1] == '\0')) return markDamaged(damaged, key);
    const ZkLibVersion version(*text);
    if (!version.isValid()) return markDamaged(damaged, key);
    field = version;
}

void readText(const Map& map, const char* key, std::string& field) {
    const std::string* text = valueOf(map, key);
    if (text != nullptr) field = *text;
}

std::string listText(const std::vector<unsigned char>& values) {
    std::string text;
    ZkFwUpdateHeader::intVectorToString(values, text);
    return text;
}

// The keys of each section in their order. A text value the info text cannot
// carry (a double quote, a '[', a line break or a zero byte) refuses the
// whole text: written, it would read back as other keys or cut the section.
void writeHeader(const ZkFwUpdateHeader& h, ZkParameter::Writer& out) {
    out.quoted("Vendor", h.m_vendor)
        .number("ReaderType", h.m_readerType)
        .value("ReaderRevisions", listText(h.m_readerRevisions))
        .value("ReaderAssemblies", listText(h.m_readerAssemblies))
        .value("DeviceId", ZkHelper::deviceIdToHexString(h.m_deviceId))
        .number("CustomerId", h.m_customerId)
        .number("ReaderFunction", h.m_readerFunction)
        .number("TransponderDriver", h.m_transponderDriver)
        .number("UhfRegion", h.m_uhfRegion)
        .value("PortTypes", h.m_portTypes)
        .value("RequiredUpdateLibrary", h.m_requiredUpdateLibrary.toString(2));
}

void writeImage(const ZkFwUpdateImage& i, ZkParameter::Writer& out) {
    out.value("ImageLength", std::to_string(i.m_imageLength))
        .value("ImageHash", i.m_imageHash.toString())
        .value("ImageVersion", i.m_imageVersion.toString(2))
        .quoted("ImageFilename", i.m_imageFilename)
        .number("ControllerType", i.m_controllerType)
        .number("BankNo", i.m_bankNo)
        .value("MinCurrentImageVersion", i.m_minCurrentImageVersion.toString(2))
        .number("ManufacturerId", i.m_manufacturerId)
        .number("ChipTypeId", i.m_chipTypeId)
        .number("RevisionCode", i.m_revisionCode)
        .value("FlashSize", std::to_string(i.m_flashSize));
}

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
    m_damaged.clear();
}

void ZkFwUpdateHeader::addPortType(const std::string& portType) {
    if (!m_portTypes.empty()) m_portTypes += ';';
    m_portTypes += portType;
}

bool ZkFwUpdateHeader::isPortType(const std::string& portType) const {
    return m_portTypes.find(portType) != std::string::npos;
}

bool ZkFwUpdateHeader::intStringToVector(const std::string& text, std::vector<unsigned char>& values) {
    values.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            unsigned char v = 0;
            if (ZkNumber::read<unsigned char>(text.substr(start, end - start), v) != ZkNumber::Status::Ok) {
                values.clear();
                return false;
            }
            values.push_back(v);
        }
        start = end + 1;
    }
    // Separators alone name no element: the list the text once held is lost,
    // and an empty list would ask for none.
    return !values.empty() || text.empty();
}

void ZkFwUpdateHeader::intVectorToString(const std::vector<unsigned char>& values, std::string& text) {
    text.clear();
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ';';
        text += std::to_string(static_cast<int>(values[i]));
    }
}

std::string ZkFwUpdateHeader::toString() const {
    ZkParameter::Writer out = ZkParameter::Writer::lines();
    writeHeader(*this, out);
    return out.text();
}

void ZkFwUpdateHeader::fromString(const std::string& body) {
    clear();
    Map map;
    ZkParameter::sectionToMap(body, map, '\n', false);
    readText(map, "Vendor", m_vendor);
    readNumber(map, "ReaderType", m_readerType, m_damaged);
    if (const std::string* text = valueOf(map, "ReaderRevisions"))
        if (!intStringToVector(*text, m_readerRevisions)) markDamaged(m_damaged, "ReaderRevisions");
    if (const std::string* text = valueOf(map, "ReaderAssemblies"))
        if (!intStringToVector(*text, m_readerAssemblies)) markDamaged(m_damaged, "ReaderAssemblies");
    readDeviceId(map, "DeviceId", m_deviceId, m_damaged);
    readNumber(map, "CustomerId", m_customerId, m_damaged);
    readNumber(map, "ReaderFunction", m_readerFunction, m_damaged);
    readNumber(map, "TransponderDriver", m_transponderDriver, m_damaged);
    // The region a reader reports is one byte, which the file may write
    // signed (-3 for 253); a wider one would be cut into another region, or
    // to 0, which asks for none.
    readNumber<int32_t>(map, "UhfRegion", m_uhfRegion, m_damaged, -128, 255);
    readText(map, "PortTypes", m_portTypes);
    readVersion(map, "RequiredUpdateLibrary", m_requiredUpdateLibrary, m_damaged);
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
    m_damaged.clear();
}

std::string ZkFwUpdateImage::toString() const {
    ZkParameter::Writer out = ZkParameter::Writer::lines();
    writeImage(*this, out);
    return out.text();
}

void ZkFwUpdateImage::fromString(const std::string& body) {
    clear();
    Map map;
    ZkParameter::sectionToMap(body, map, '\n', false);
    readNumber(map, "ImageLength", m_imageLength, m_damaged);
    if (const std::string* text = valueOf(map, "ImageHash")) m_imageHash.fromString(*text);
    readVersion(map, "ImageVersion", m_imageVersion, m_damaged);
    readText(map, "ImageFilename", m_imageFilename);
    readNumber(map, "ControllerType", m_controllerType, m_damaged);
    readNumber(map, "BankNo", m_bankNo, m_damaged);
    // Compared with the version a reader reports, a byte per number: a
    // wider number would be cut into a lower minimum.
    readVersion(map, "MinCurrentImageVersion", m_minCurrentImageVersion, m_damaged, 255);
    readNumber(map, "ManufacturerId", m_manufacturerId, m_damaged);
    readNumber(map, "ChipTypeId", m_chipTypeId, m_damaged);
    readNumber(map, "RevisionCode", m_revisionCode, m_damaged);
    readNumber(map, "FlashSize", m_flashSize, m_damaged);
}

// ---- ZkFwUpdateInfo ----

void ZkFwUpdateInfo::clear() {
    m_header.clear();
    m_images.clear();
}

std::string ZkFwUpdateInfo::damagedKey() const {
    if (!m_header.m_damaged.empty()) return "HEADER " + m_header.m_damaged;
    for (size_t n = 0; n < m_images.size(); ++n)
        if (!m_images[n].m_damaged.empty()) return "IMAGE" + std::to_string(n) + " " + m_images[n].m_damaged;
    return std::string();
}

std::string ZkFwUpdateInfo::toString() const {
    ZkParameter::Writer out = ZkParameter::Writer::lines();
    out.section("HEADER");
    writeHeader(m_header, out);
    out.emptyLine();
    for (size_t n = 0; n < m_images.size(); ++n) {
        out.section("IMAGE" + std::to_string(n));
        writeImage(m_images[n], out);
        out.emptyLine();
    }
    return out.text();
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
    // A text that was refused leaves the file as it was.
    const std::string text = toString();
    if (text.empty()) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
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
