// The update container handler over arbitrary file bytes: loadInfo and then
// loadImages, and the info text reader over the same bytes as text.
//
// Input: one control byte, then the file's bytes. With bit 0 of the control
// byte set, the info hash at offset 0 is recomputed over the bytes it covers
// before the file is written, so that the info text and the images get read
// instead of failing the hash. Every result must be success or a code of the
// container; a loaded image must have the length its section announces; and
// the info text reader must find the same sections as ZkParameter::getSection.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SHA256.h"
#include "ZkFwUpdateFileHandler.h"
#include "ZkFwUpdateInfo.h"
#include "zkParameter.h"

namespace {

bool infoCode(int32_t e) { return e == -607 || e == -623 || e == -624 || e == -625; }
bool imageCode(int32_t e) { return e == -605 || e == -607 || e == -626 || e == -627; }

void fixInfoHash(std::vector<unsigned char>& file) {
    if (file.size() < 128) return;
    const uint64_t announced = static_cast<uint64_t>(file[44]) << 24 | file[45] << 16 | file[46] << 8 | file[47];
    const uint64_t end = std::min<uint64_t>(file.size(), 128 + announced);
    SHA256 sha;
    sha.update(file.data() + 32, end - 32);
    unsigned char* digest = sha.digest();
    std::memcpy(file.data(), digest, 32);
    delete[] digest;
}

// The sections as ZkParameter::getSection finds them, one scan per section.
void compareWithGetSection(const std::string& text) {
    ZkFwUpdateInfo info;
    info.fromString(text);
    size_t count = 0;
    while (!ZkParameter::getSection(text, "IMAGE" + std::to_string(count)).empty()) ++count;
    if (count != info.m_images.size()) std::abort();
    ZkFwUpdateHeader header;
    const std::string body = ZkParameter::getSection(text, "HEADER");
    if (!body.empty()) header.fromString(body);
    if (header.toString() != info.m_header.toString()) std::abort();
    for (size_t n = 0; n < count; ++n) {
        ZkFwUpdateImage image;
        image.fromString(ZkParameter::getSection(text, "IMAGE" + std::to_string(n)));
        if (image.toString() != info.m_images[n].toString()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    std::vector<unsigned char> file(data + 1, data + size);
    if (control & 1) fixInfoHash(file);

    static const std::string path = "/tmp/fuzz_fw_container." + std::to_string(::getpid()) + ".upd";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    ZkFwUpdateFileHandler handler;
    if (!handler.loadInfo(path)) {
        if (!infoCode(handler.m_lastError)) std::abort();
    } else {
        if (handler.m_lastError != 0 || handler.m_infoBuffer.size() != 128 + handler.m_infoLength) std::abort();
        const bool loaded = handler.loadImages();
        if (!loaded && !imageCode(handler.m_lastError) && handler.m_lastError != -620) std::abort();
        uint64_t total = 0;
        for (size_t i = 0; i < handler.m_info.m_images.size(); ++i) {
            size_t length = 0;
            const unsigned char* image = handler.imageData(i, &length);
            if (loaded && (image == nullptr || length != handler.m_info.m_images[i].m_imageLength)) std::abort();
            total += length;
        }
        if (total > file.size()) std::abort();
    }
    ::unlink(path.c_str());

    if (file.size() <= 4096) compareWithGetSection(std::string(file.begin(), file.end()));
    return 0;
}
