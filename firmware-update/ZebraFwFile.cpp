#include "ZebraFwFile.h"

namespace KELM {
namespace Internal {

namespace {

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kRecordGap = 3;  // bytes between the length byte and the payload
constexpr uint64_t kTrailerSize = 2;
// Header, end mark and trailer.
constexpr uint64_t kMinSize = kHeaderSize + 1 + kTrailerSize;

}  // namespace

ZebraFwFile::ZebraFwFile(const unsigned char* data, unsigned long size) : data(data), size(size), offset(size) {}

int ZebraFwFile::checkFile() const {
    if (data == nullptr || size < kMinSize) return -1;
    uint64_t p = kHeaderSize;
    int count = 0;
    // p stays below size - 2, so every length byte read lies in the image.
    for (unsigned char len = data[p]; len != 0; len = data[p]) {
        p += len + 1 + kRecordGap;
        if (p >= size - kTrailerSize) return -1;
        ++count;
    }
    return p == size - kTrailerSize - 1 ? count : -1;
}

std::vector<unsigned char> ZebraFwFile::firstRecord() {
    offset = kHeaderSize;
    return nextRecord();
}

std::vector<unsigned char> ZebraFwFile::nextRecord() {
    if (data == nullptr || offset + kTrailerSize >= size) return {};
    const unsigned char len = data[offset];
    if (len == 0) return {};  // the end mark; offset stays on it
    const uint64_t payload = offset + 1 + kRecordGap;
    if (payload + len > size) return {};
    std::vector<unsigned char> record;
    record.reserve(len + 1u);
    record.push_back(len);
    record.insert(record.end(), data + payload, data + payload + len);
    offset = payload + len;
    return record;
}

}  // namespace Internal
}  // namespace KELM
