/*
 * Moves an update container between a file and memory: header and info text sit in m_infoBuffer,
 * the parsed info in m_info, and the image bytes in one heap array per slot of m_imageData.
 * Reading takes loadInfo first, then loadImages, which reopens the remembered path and seeks past
 * the info. Writing needs the image sections in m_info, then loadImageFile for each of them, then
 * saveAll. Slot i belongs to image section i, and the handler owns its array until takeImageData
 * hands it over.
 */
#include "ZkFwUpdateFileHandler.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>
#include <new>

#include "FwFileOpen.h"
#include "SHA256.h"

namespace {

uint32_t readBe32(const unsigned char* p) {
    // Each byte is widened before the shift, since a byte of 0x80 or more moved up 24 bits would
    // not fit a signed int. The bytes 00 00 00 80 give 128.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

void writeBe32(uint32_t value, unsigned char* p) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// Bytes between the file's position and its end; -1 when either is unknown.
int64_t bytesLeft(FILE* file) {
    struct stat st;
    const off_t at = ::ftello(file);
    if (at < 0 || ::fstat(::fileno(file), &st) != 0) return -1;
    // A position at or beyond the end counts as 0 bytes left, so the result is negative only for a
    // failure.
    return st.st_size > at ? static_cast<int64_t>(st.st_size - at) : 0;
}

}  // namespace

ZkFwUpdateFileHandler::ZkFwUpdateFileHandler()
    : m_lastError(0), m_headerVersion(0), m_headerLength(0), m_infoLength(0) {}

ZkFwUpdateFileHandler::~ZkFwUpdateFileHandler() { clearImages(); }

bool ZkFwUpdateFileHandler::fail(int32_t code) {
    // Returning false lets a caller record the code and leave in one statement.
    m_lastError = code;
    return false;
}

void ZkFwUpdateFileHandler::clear() {
    clearInfo();
    clearImages();
}

void ZkFwUpdateFileHandler::clearInfo() {
    m_filePath.clear();
    m_lastError = 0;
    m_infoBuffer.clear();
    m_infoBuffer.shrink_to_fit();
    m_infoHash = ZkFwHash();
    m_headerVersion = 0;
    m_headerLength = 0;
    m_infoLength = 0;
    m_info.clear();
}

void ZkFwUpdateFileHandler::clearImages() {
    // The vector holds plain pointers, so the arrays must be deleted before the slots go.
    for (unsigned char* data : m_imageData) delete[] data;
    m_imageData.clear();
}

int64_t ZkFwUpdateFileHandler::getFileSize(FILE* file) {
    if (file == nullptr || ::fseeko(file, 0, SEEK_SET) != 0) return -1;
    const off_t start = ::ftello(file);
    if (start < 0 || ::fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t end = ::ftello(file);
    if (end < 0) return -1;
    return static_cast<int64_t>(end - start);
}

bool ZkFwUpdateFileHandler::loadInfo(const std::string& path) {
    m_lastError = 0;
    FILE* file = KELM::Internal::openFileForReading(path.c_str());
    if (file == nullptr) return fail(kErrorOpenRead);
    const bool ok = loadInfoBuffer(file);
    std::fclose(file);
    // The path is stored last because loadInfoBuffer starts by clearing it. loadImages depends on
    // it, so it names only a container whose info passed the checks.
    if (ok) m_filePath = path;
    return ok;
}

bool ZkFwUpdateFileHandler::loadInfoBuffer(FILE* file) {
    clear();
    // Every failure below leaves the handler as empty as the clear made it.
    const auto failEmpty = [this](int32_t code) {
        // The clear also resets m_lastError, so the code has to be recorded after it.
        clear();
        return fail(code);
    };
    unsigned char head[kHeaderLength];
    if (std::fread(head, 1, sizeof(head), file) != sizeof(head)) return failEmpty(kErrorRead);
    m_infoHash = head;
    const uint32_t versionLow = readBe32(head + 32);
    const uint32_t versionHigh = readBe32(head + 36);
    // The low word comes first on disk: the words 1 and 0 make version 1.
    m_headerVersion = static_cast<uint64_t>(versionHigh) << 32 | versionLow;
    m_headerLength = readBe32(head + 40);
    m_infoLength = readBe32(head + 44);
    if (versionLow != 1 || versionHigh != 0) return failEmpty(kErrorHeaderVersion);
    if (m_headerLength != kHeaderLength) return failEmpty(kErrorHeaderLength);

    // An info length beyond the file is refused before its buffer is reserved.
    const int64_t left = bytesLeft(file);
    // The negative case is tested before the cast, which would turn -1 into a huge length that
    // passes.
    if (left < 0 || static_cast<uint64_t>(left) < m_infoLength) return failEmpty(kErrorRead);
    try {
        // The header goes into the same buffer as the text because the hash runs over both without
        // a gap.
        m_infoBuffer.assign(head, head + sizeof(head));
        m_infoBuffer.resize(kHeaderLength + m_infoLength);
    } catch (const std::bad_alloc&) {
        return failEmpty(kErrorRead);
    }
    if (m_infoLength > 0 && std::fread(m_infoBuffer.data() + kHeaderLength, 1, m_infoLength, file) != m_infoLength)
        return failEmpty(kErrorRead);

    // The hash is checked before the text is parsed, so a mismatch never reaches m_info.
    unsigned char* hash = getInfoBufferHash();
    const bool same = m_infoHash == hash;
    delete[] hash;
    if (!same) return failEmpty(kErrorInfoHash);

    const char* text = reinterpret_cast<const char*>(m_infoBuffer.data() + kHeaderLength);
    // The text ends at the first NUL, or at the info length if there is none. An info length of
    // 500 with its only NUL in the last byte gives 499 characters.
    const void* nul = std::memchr(text, '\0', m_infoLength);
    const size_t textLength = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : m_infoLength;
    m_info.fromString(std::string(text, textLength));
    return true;
}

bool ZkFwUpdateFileHandler::loadImages() {
    m_lastError = 0;
    if (m_filePath.empty() || m_headerLength < kHeaderLength || m_infoLength == 0) return fail(kErrorNoInfo);
    FILE* file = KELM::Internal::openFileForReading(m_filePath.c_str());
    if (file == nullptr) return fail(kErrorOpenRead);
    resizeImages();
    // The first blob follows the info: 128 + 500 puts it at byte 628. The later ones need no seek,
    // as each read stops where the next blob begins, so the images must be read in order.
    bool ok = ::fseeko(file, static_cast<off_t>(m_headerLength + m_infoLength), SEEK_SET) == 0;
    if (!ok) fail(kErrorSeek);
    for (size_t i = 0; ok && i < m_info.m_images.size(); ++i) ok = loadImageData(file, i);
    std::fclose(file);
    return ok;
}

bool ZkFwUpdateFileHandler::loadImageData(FILE* file, size_t index) {
    if (index >= m_info.m_images.size() || index >= m_imageData.size()) return fail(kErrorImageIndex);
    // The slot is emptied before anything can fail, so a failed load leaves null there and not a
    // released pointer.
    delete[] m_imageData[index];
    m_imageData[index] = nullptr;
    const ZkFwUpdateImage& image = m_info.m_images[index];
    const uint64_t length = image.m_imageLength;
    if (length == 0) return fail(kErrorEmptyImage);
    // A length beyond the file is refused before the array is reserved.
    const int64_t left = bytesLeft(file);
    if (left < 0 || static_cast<uint64_t>(left) < length) return fail(kErrorRead);
    unsigned char* data = new (std::nothrow) unsigned char[length];
    if (data == nullptr) return fail(kErrorRead);
    if (std::fread(data, 1, length, file) != length) {
        delete[] data;
        return fail(kErrorRead);
    }
    unsigned char* hash = getImageHash(data, length);
    const bool same = image.m_imageHash == hash;
    delete[] hash;
    if (!same) {
        delete[] data;
        return fail(kErrorImageHash);
    }
    // The slot receives the array only after its hash matched; the failures above release it
    // themselves.
    m_imageData[index] = data;
    return true;
}

unsigned char* ZkFwUpdateFileHandler::imageData(size_t index, size_t* size) const {
    unsigned char* data = nullptr;
    if (index < m_info.m_images.size() && index < m_imageData.size()) data = m_imageData[index];
    if (size != nullptr) *size = data != nullptr ? m_info.m_images[index].m_imageLength : 0;
    return data;
}

unsigned char* ZkFwUpdateFileHandler::takeImageData(size_t index, size_t* size) {
    if (index >= m_info.m_images.size() || index >= m_imageData.size()) {
        if (size != nullptr) *size = 0;
        return nullptr;
    }
    unsigned char* data = m_imageData[index];
    m_imageData[index] = nullptr;
    ZkFwUpdateImage& image = m_info.m_images[index];
    if (size != nullptr) *size = data != nullptr ? image.m_imageLength : 0;
    // With length 0, checkImages refuses the info until loadImageFile fills the slot again, and
    // loadImages stops at this image until loadInfo has restored the length.
    image.m_imageLength = 0;
    return data;
}

bool ZkFwUpdateFileHandler::loadImageFile(size_t index, const std::string& path) {
    m_lastError = 0;
    // Sections may have been added to or removed from m_info since the slots were last sized.
    resizeImages();
    if (index >= m_info.m_images.size()) return fail(kErrorImageIndex);
    delete[] m_imageData[index];
    m_imageData[index] = nullptr;
    FILE* file = KELM::Internal::openFileForReading(path.c_str());
    if (file == nullptr) return fail(kErrorImageOpen);
    const int64_t size = getFileSize(file);
    // getFileSize leaves the position at the end, so the file is rewound before reading.
    if (size <= 0 || ::fseeko(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return fail(kErrorImageSize);
    }
    const size_t length = static_cast<size_t>(size);
    unsigned char* data = new (std::nothrow) unsigned char[length];
    if (data == nullptr || std::fread(data, 1, length, file) != length) {
        // Deleting null does nothing, so this branch serves a failed allocation as well as a short
        // read.
        delete[] data;
        std::fclose(file);
        return fail(kErrorImageRead);
    }
    std::fclose(file);
    ZkFwUpdateImage& image = m_info.m_images[index];
    unsigned char* hash = getImageHash(data, length);
    image.m_imageHash = hash;
    delete[] hash;
    // Length, hash and path change only once the whole file is in memory; a failure before that
    // leaves the section as it was, with an empty slot.
    image.m_imageLength = length;
    image.m_imageFilename = path;
    m_imageData[index] = data;
    return true;
}

bool ZkFwUpdateFileHandler::checkImages() const {
    if (m_imageData.size() != m_info.m_images.size()) return false;
    for (size_t i = 0; i < m_imageData.size(); ++i) {
        const ZkFwUpdateImage& image = m_info.m_images[i];
        // Controller type 0 is the value a cleared image section has, so it counts as not set.
        if (m_imageData[i] == nullptr || image.m_imageLength == 0 || image.m_controllerType == 0) return false;
    }
    return true;
}

bool ZkFwUpdateFileHandler::saveAll(const std::string& path) {
    m_lastError = 0;
    if (!checkImages()) return fail(kErrorMissingImage);
    // A text of the info that the info text cannot carry (its toString is
    // then empty) is refused before the file is opened: an existing file
    // stays as it was.
    if (m_info.toString().empty()) return fail(kErrorDamagedValue);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return fail(kErrorOpenWrite);
    // The order on disk is the order loadImages relies on: info first, then the blobs by index.
    bool ok = saveInfoBuffer(file);
    for (size_t i = 0; ok && i < m_info.m_images.size(); ++i) ok = saveImageData(file, i);
    // Buffered bytes reach the file only at the close: a full disk shows there.
    if (std::fclose(file) != 0 && ok) ok = fail(kErrorWrite);
    return ok;
}

bool ZkFwUpdateFileHandler::saveInfoBuffer(FILE* file) {
    const std::string text = m_info.toString();
    // The info length has 32 bits on disk; a longer text cannot be stored.
    if (text.size() + 1 > UINT32_MAX) return fail(kErrorWrite);
    m_headerVersion = 1;
    m_headerLength = kHeaderLength;
    // The extra byte is the closing NUL: 499 characters give an info length of 500 and a buffer of
    // 628 bytes.
    m_infoLength = text.size() + 1;
    // The zero fill supplies that NUL and the unused header bytes 48 to 127.
    m_infoBuffer.assign(kHeaderLength + m_infoLength, 0);
    writeBe32(1, &m_infoBuffer[32]);
    writeBe32(0, &m_infoBuffer[36]);
    writeBe32(static_cast<uint32_t>(m_headerLength), &m_infoBuffer[40]);
    writeBe32(static_cast<uint32_t>(m_infoLength), &m_infoBuffer[44]);
    std::memcpy(&m_infoBuffer[kHeaderLength], text.data(), text.size());
    // The hash is taken once all fields and the text are in place. Storing it in the first 32
    // bytes does not change it, as those are left out of the sum.
    unsigned char* hash = getInfoBufferHash();
    m_infoHash = hash;
    std::memcpy(m_infoBuffer.data(), hash, ZkFwHash::kSize);
    delete[] hash;
    if (std::fwrite(m_infoBuffer.data(), 1, m_infoBuffer.size(), file) != m_infoBuffer.size())
        return fail(kErrorWrite);
    return true;
}

bool ZkFwUpdateFileHandler::saveImageData(FILE* file, size_t index) {
    if (index >= m_info.m_images.size() || index >= m_imageData.size() || m_imageData[index] == nullptr)
        return fail(kErrorMissingImage);
    // The array must hold at least this many bytes; both loaders leave length and array matching.
    const size_t length = m_info.m_images[index].m_imageLength;
    if (std::fwrite(m_imageData[index], 1, length, file) != length) return fail(kErrorWrite);
    return true;
}

void ZkFwUpdateFileHandler::resizeImages() {
    const size_t count = m_info.m_images.size();
    // Shrinking the vector would drop the surplus pointers without releasing their arrays, so they
    // are deleted first. Going from 4 images to 2 deletes slots 2 and 3.
    for (size_t i = count; i < m_imageData.size(); ++i) delete[] m_imageData[i];
    m_imageData.resize(count, nullptr);
}

unsigned char* ZkFwUpdateFileHandler::getInfoBufferHash() const {
    SHA256 sha;
    // The stored hash cannot cover itself, so the sum starts at byte 32: a 628-byte buffer
    // contributes 596 bytes.
    if (m_infoBuffer.size() > 32) sha.update(m_infoBuffer.data() + 32, m_infoBuffer.size() - 32);
    return sha.digest();
}

unsigned char* ZkFwUpdateFileHandler::getImageHash(const unsigned char* data, size_t length) {
    SHA256 sha;
    // Covers just the blob, without its length or position.
    sha.update(data, length);
    return sha.digest();
}
