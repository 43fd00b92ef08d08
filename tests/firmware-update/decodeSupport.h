// Shared by the decoder tests: images made from texts, and the check that a
// refused decode leaves the image exactly as it was.
#ifndef KELM_TEST_DECODE_SUPPORT_H
#define KELM_TEST_DECODE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/wait.h>

#include "FwUpdateControllerImage.h"
#include "FwUpdateDecode.h"

namespace decodetest {

using KELM::Internal::FwUpdateControllerImage;
using KELM::Internal::FwUpdateDecode;
using Decoder = bool (*)(FwUpdateControllerImage*);

// The text in an array of exactly its size, without a closing NUL, so that
// AddressSanitizer sees any read beyond it.
inline FwUpdateControllerImage imageOf(const std::string& text, int partition = 3) {
    unsigned char* p = new unsigned char[text.size()];
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return FwUpdateControllerImage(p, text.size(), partition);
}

inline std::string bytesOf(const FwUpdateControllerImage& image) {
    return std::string(reinterpret_cast<const char*>(image.data), static_cast<size_t>(image.size));
}

// Decodes text; on success the image holds the binary as partition -1.
inline ::testing::AssertionResult decodes(Decoder decode, const std::string& text, std::string& binary) {
    FwUpdateControllerImage image = imageOf(text);
    if (!decode(&image)) return ::testing::AssertionFailure() << "decode refused the text";
    if (image.partitionNumber != -1)
        return ::testing::AssertionFailure() << "partition " << image.partitionNumber << " after a decode";
    binary = bytesOf(image);
    return ::testing::AssertionSuccess();
}

// The decode fails and the image keeps its array, its size, its partition
// and its bytes.
inline ::testing::AssertionResult refusesUnchanged(Decoder decode, const std::string& text) {
    FwUpdateControllerImage image = imageOf(text);
    const unsigned char* const held = image.data;
    if (decode(&image)) return ::testing::AssertionFailure() << "decode succeeded, " << image.size << " bytes";
    if (image.data != held || image.size != text.size() || image.partitionNumber != 3 || bytesOf(image) != text)
        return ::testing::AssertionFailure() << "a refused decode changed the image";
    return ::testing::AssertionSuccess();
}

// Runs a tool's command line; when it fails, the command, everything the
// tool printed (its errors included) and how it ended. Its output is shown
// only then: srec_cat's and objcopy's warnings about files without a start
// address are not failures.
inline ::testing::AssertionResult runTool(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return ::testing::AssertionFailure() << "cannot start: " << command;
    std::string printed;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << "\nprinted:\n"
                                         << printed << "exit status "
                                         << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

inline std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace decodetest

#endif
