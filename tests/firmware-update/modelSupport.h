// Helpers of the update-file model tests: files in a folder of the test's
// own, written by the Python scripts of this folder, and the model's
// content in a form that compares in one assertion.
#ifndef KELM_MODEL_SUPPORT_H
#define KELM_MODEL_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FwUpdateFile.h"
#include "tempFolder.h"

namespace fwmodeltest {

using Bytes = std::vector<unsigned char>;

inline void writeBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    }
    ASSERT_EQ(0, std::fclose(f));
}

inline std::string readBytes(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// Runs a script of this folder with python; true when it exits with 0.
inline bool runScript(const std::string& script, const std::vector<std::string>& arguments) {
    std::string command = std::string(KELM_TEST_PYTHON " '" KELM_FW_TEST_DIR "/") + script + "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(0, status) << command;
    return status == 0;
}

// The requirement as one line of text, so that a whole record compares at
// once and a difference shows which field it is.
inline std::string describe(const FwUpdateRequirement& r) {
    std::ostringstream s;
    s << "type=" << r.readerType;
    if (r.hasDeviceId) s << " device=" << r.deviceId;
    if (r.hasCustomerId) s << " customer=" << r.customerId;
    if (r.hasReaderFunctions) s << " functions=" << r.readerFunctions;
    if (r.hasTransponderDriver) s << " driver=" << r.transponderDriver;
    if (r.hasRegion) s << " region=" << r.region;
    if (r.hasPortTypes) s << " ports=0x" << std::hex << r.portTypes << std::dec;
    if (r.hasFirmwareIdentifier) s << " id=" << r.firmwareIdentifier;
    s << " min=";
    for (int i = 0; i < 8; ++i) s << (r.hasMinVersion[i] ? '1' : '0');
    for (const auto& m : r.minVersions) s << " " << m.first << ":0x" << std::hex << m.second << std::dec;
    if (r.hasOptional) {
        s << " optional=";
        for (const std::string& o : r.optionals) s << o << ";";
    }
    if (r.hasReaderRevisions) {
        s << " revisions=";
        for (unsigned char v : r.readerRevisions) s << int(v) << ";";
    }
    if (r.hasReaderAssemblies) {
        s << " assemblies=";
        for (unsigned char v : r.readerAssemblies) s << int(v) << ";";
    }
    // Values whose flag is clear must still be at their defaults.
    if (!r.hasDeviceId && r.deviceId != 0) s << " STRAY device";
    if (!r.hasCustomerId && r.customerId != 0) s << " STRAY customer";
    if (!r.hasReaderFunctions && r.readerFunctions != 0) s << " STRAY functions";
    if (!r.hasTransponderDriver && r.transponderDriver != 0) s << " STRAY driver";
    if (!r.hasRegion && r.region != 0) s << " STRAY region";
    if (!r.hasPortTypes && r.portTypes != 0) s << " STRAY ports";
    if (!r.hasOptional && !r.optionals.empty()) s << " STRAY optionals";
    if (!r.hasReaderRevisions && !r.readerRevisions.empty()) s << " STRAY revisions";
    if (!r.hasReaderAssemblies && !r.readerAssemblies.empty()) s << " STRAY assemblies";
    return s.str();
}

inline std::string describe(const KELM::Internal::FwUpdateControllerInfo& c) {
    std::ostringstream s;
    s << (c.valid ? "" : "invalid ") << "type=" << c.controllerType << " maker=" << c.manufacturerId
      << " chip=" << c.chipTypeId << " revision=" << c.revisionCode << " flash=" << c.flashSize
      << " bank=" << c.bankNumber << (c.isPartitioned ? " partitioned" : "") << (c.rfcReset ? " rfc-reset" : "")
      << (c.accReset ? " acc-reset" : "") << " version=" << c.firmwareVersion << " file=" << c.firmwareFile
      << " images=" << static_cast<long long>(c.firstImageIndex) << ".."
      << static_cast<long long>(c.lastImageIndex);
    return s.str();
}

inline Bytes bytesOf(const KELM::Internal::FwUpdateControllerImage& image) {
    return image.data == nullptr ? Bytes() : Bytes(image.data, image.data + image.size);
}

// The images of entry index as firstImage and nextImage hand them out.
inline std::vector<KELM::Internal::FwUpdateControllerImage*> walk(KELM::Internal::FwUpdateFile& model,
                                                                  size_t index) {
    std::vector<KELM::Internal::FwUpdateControllerImage*> out;
    for (auto* image = model.firstImage(index); image != nullptr && out.size() < 100; image = model.nextImage()) {
        out.push_back(image);
    }
    return out;
}

}  // namespace fwmodeltest

#endif
