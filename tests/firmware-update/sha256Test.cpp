// SHA-256 against the worked examples of FIPS 180-4 and against the
// system's sha256sum over random buffers, fed whole and in two chunks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SHA256.h"
#include "ZkFwHash.h"
#include "tempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Makes one update call per pair, also for a pair of length 0, so callers can test how the hash
// takes empty chunks. The digest array belongs to the caller and is released here.
std::string hashOf(const std::vector<std::pair<const unsigned char*, size_t>>& chunks) {
    SHA256 sha;
    for (const auto& chunk : chunks) sha.update(chunk.first, chunk.second);
    std::unique_ptr<unsigned char[]> digest(sha.digest());
    return SHA256::toString(digest.get());
}

std::string hashOf(const Bytes& data) { return hashOf({{data.data(), data.size()}}); }

// Keeps the low byte of each generator value. The tests seed the generator with constants, so each
// run hashes the same bytes.
Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<unsigned char>(rng());
    return out;
}

// Returns void because the ASSERT macros need it; a failed one leaves this helper only, and the
// calling test goes on.
void writeFile(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    if (!data.empty()) {
        ASSERT_EQ(data.size(), std::fwrite(data.data(), 1, data.size(), f));
    }
    ASSERT_EQ(0, std::fclose(f));
}

// The digests sha256sum prints for the files, in order.
std::vector<std::string> sha256sum(const std::vector<std::string>& paths) {
    // One process takes all the files and prints one line for each, which keeps the answers in the
    // order of paths.
    std::string command = "sha256sum";
    for (const auto& p : paths) command += " '" + p + "'";
    std::vector<std::string> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The empty list fails the callers' size check, so a missing pipe can't pass as a match.
    if (pipe == nullptr) return out;
    // Large enough for a whole line, digest and path, so that fgets returns one line per file; the
    // first 64 characters are the hex digest.
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) out.emplace_back(line, 64);
    ::pclose(pipe);
    return out;
}

}  // namespace

TEST(Sha256, FipsExamples) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters so that a failure doesn't print the message of a million letters.
        SCOPED_TRACE(c.message.substr(0, 60));
        SHA256 whole;
        whole.update(c.message);
        std::unique_ptr<unsigned char[]> digest(whole.digest());
        EXPECT_EQ(c.digest, SHA256::toString(digest.get()));
        // The same message in chunks of 1, 2, ... 70 bytes.
        SHA256 chunks;
        const auto* p = reinterpret_cast<const unsigned char*>(c.message.data());
        // n runs from 1 to 70 and then restarts, as 70 % 70 + 1 is 1. "abc" goes in as 1 and 2
        // bytes; the empty message gets no update call at all and must still give its digest.
        for (size_t at = 0, n = 1; at < c.message.size(); at += n, n = n % 70 + 1)
            chunks.update(p + at, std::min(n, c.message.size() - at));
        std::unique_ptr<unsigned char[]> digest2(chunks.digest());
        EXPECT_EQ(c.digest, SHA256::toString(digest2.get()));
    }
}

TEST(Sha256, HexTextIsLowerCaseWhereTheHashRecordIsUpperCase) {
    SHA256 sha;
    sha.update(std::string("abc"));
    std::unique_ptr<unsigned char[]> digest(sha.digest());
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", SHA256::toString(digest.get()));
    EXPECT_EQ("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", ZkFwHash(digest.get()).toString());
}

TEST(Sha256, FinishedHashIgnoresUpdatesAndRepeatsItsDigest) {
    SHA256 sha;
    sha.update(std::string("abc"));
    std::unique_ptr<unsigned char[]> first(sha.digest());
    // Comes after digest() has finished the hash, so these bytes must not change the second
    // digest.
    sha.update(std::string("more"));
    std::unique_ptr<unsigned char[]> second(sha.digest());
    EXPECT_EQ(SHA256::toString(first.get()), SHA256::toString(second.get()));
}

TEST(Sha256, MatchesSha256sumForEveryShortLengthAndEverySplit) {
    testsupport::TempFolder folder("kelm-sha");
    std::mt19937 rng(20261216);
    std::vector<Bytes> buffers;
    std::vector<std::string> paths;
    // SHA-256 works on blocks of 64 bytes and its padding needs 9 more, so lengths up to 200 pass
    // the points where a further block is needed: 55 to 56, 119 to 120 and 183 to 184.
    for (size_t n = 0; n <= 200; ++n) {
        buffers.push_back(randomBytes(rng, n));
        paths.push_back(folder.file("b" + std::to_string(n)));
        writeFile(paths.back(), buffers.back());
    }
    const std::vector<std::string> expected = sha256sum(paths);
    // Has to stop the test, since the loop below indexes expected by the buffers' count.
    ASSERT_EQ(buffers.size(), expected.size()) << "sha256sum did not answer for every file";
    for (size_t n = 0; n < buffers.size(); ++n) {
        const Bytes& b = buffers[n];
        ASSERT_EQ(expected[n], hashOf(b)) << "length " << n;
        // Both ends are included, so the first or the second chunk may be empty. Length n has n +
        // 1 splits, 20301 over all lengths, and ASSERT stops at the first mismatch.
        for (size_t split = 0; split <= n; ++split)
            ASSERT_EQ(expected[n], hashOf({{b.data(), split}, {b.data() + split, n - split}}))
                << "length " << n << " split at " << split;
    }
}

TEST(Sha256, MatchesSha256sumForBuffersOfSomeMebibytes) {
    testsupport::TempFolder folder("kelm-sha");
    std::mt19937 rng(7);
    // The sizes are 1048576, 3145745 and 4194303 bytes: a whole number of blocks, 17 bytes over
    // one and one byte short of one.
    const size_t sizes[] = {1 << 20, (3 << 20) + 17, (4 << 20) - 1};
    std::vector<Bytes> buffers;
    std::vector<std::string> paths;
    for (size_t n : sizes) {
        buffers.push_back(randomBytes(rng, n));
        paths.push_back(folder.file("m" + std::to_string(n)));
        writeFile(paths.back(), buffers.back());
    }
    const std::vector<std::string> expected = sha256sum(paths);
    ASSERT_EQ(buffers.size(), expected.size());
    for (size_t i = 0; i < buffers.size(); ++i) {
        const Bytes& b = buffers[i];
        EXPECT_EQ(expected[i], hashOf(b)) << b.size();
        // Chunks that never line up with a block: 4093 bytes each, then the rest.
        std::vector<std::pair<const unsigned char*, size_t>> chunks;
        // The buffer of 1048576 bytes gives 256 full chunks and a last one of 768; min keeps that
        // one inside the buffer.
        for (size_t at = 0; at < b.size(); at += 4093) chunks.emplace_back(b.data() + at, std::min<size_t>(4093, b.size() - at));
        EXPECT_EQ(expected[i], hashOf(chunks)) << b.size();
    }
}
