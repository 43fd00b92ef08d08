// The update container as a file: containers written by a Python script from
// the documented layout load, saveAll writes the same bytes and reads back,
// and every damaged or short file ends in its code without a crash, a leak
// or an allocation of what the file merely announces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SHA256.h"
#include "ZkFwUpdateFileHandler.h"
#include "peakAllocation.h"
#include "tempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that does not open and an empty file both come back as an empty vector; the caller cannot
// tell them apart.
Bytes readFile(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

// The ASSERT macros return from this helper only, so after a failure here the calling test is
// marked failed but runs on. They also force the void return type.
void writeFile(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    // data() of an empty vector may be null, so nothing is passed to fwrite; opening with "wb" has
    // already left an empty file.
    if (!data.empty()) {
        ASSERT_EQ(data.size(), std::fwrite(data.data(), 1, data.size(), f));
    }
    // fwrite may only have filled the stdio buffer. A write error can show as late as the flush in
    // fclose, so its result counts too.
    ASSERT_EQ(0, std::fclose(f));
}

// Big-endian read: the bytes 00 00 00 80 give 128. The caller makes sure that at + 3 lies inside
// the vector. The casts come before the shifts because a byte would otherwise be promoted to int,
// and 0x80 << 24 does not fit there.
uint32_t be32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

void setBe32(Bytes& b, size_t at, uint32_t v) {
    // The shifts run 24, 16, 8, 0, so the highest byte goes first: 129 is stored as 00 00 00 81.
    // The cast drops the bits above each byte.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// The image blobs the script writes.
Bytes scriptImage0() {
    Bytes b(1000);
    // The values run 3, 10, 17 and so on, wrapping after 255 at i = 36 to 6 at i = 37. The
    // sequence repeats only after 256 bytes, so most shifts of the data would show in a
    // comparison. It has to match the script's formula byte for byte.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>((i * 7 + 3) & 0xFF);
    return b;
}

Bytes scriptImage1() {
    // The explicit length 14 keeps the NUL and the 0xFF at the end; without it the string would
    // stop after the 12 characters of text. Three chunks make 42 bytes.
    const std::string chunk("second image\0\xff", 14);
    const std::string all = chunk + chunk + chunk;
    return Bytes(all.begin(), all.end());
}

Bytes imageOf(const ZkFwUpdateFileHandler& h, size_t index) {
    // The start value is wrong for every image used here, so an imageData that returned an array
    // without setting the size would fail the comparison.
    size_t size = 99;
    const unsigned char* data = h.imageData(index, &size);
    return data == nullptr ? Bytes() : Bytes(data, data + size);
}

class FwContainerFile : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"kelm-fwcontainer"};

    // A container written by makeContainer.py in the given variant.
    std::string scriptContainer(const std::string& variant = "two-images") {
        // The variant is part of the name, so different variants exist side by side in the folder,
        // while asking for the same one again rewrites its file.
        const std::string path = folder.file(variant + ".upd");
        const std::string command = std::string(KELM_TEST_PYTHON " '" KELM_FW_TEST_DIR "/makeContainer.py' '") + path +
                                    "' " + variant;
        // A function that returns a value cannot use ASSERT_EQ. When the script fails, the path is
        // still returned and the load in the test fails as well.
        EXPECT_EQ(0, std::system(command.c_str())) << command;
        return path;
    }

    // The container with its bytes changed by edit, as a new file.
    template <typename Edit>
    std::string edited(const Bytes& original, Edit edit) {
        // The edit works on a copy, so one original serves any number of cases. It may change the
        // length as well as the bytes.
        Bytes b = original;
        edit(b);
        // Each call overwrites the same file. A handler has to be done with one edited container
        // before the next is made, since loadImages goes back to the file.
        const std::string path = folder.file("edited.upd");
        writeFile(path, b);
        return path;
    }

    // The state after a refused loadInfo: no path, no buffer, no images, lengths of zero, and a
    // vendor that is not the one in the script's containers.
    static void expectEmpty(const ZkFwUpdateFileHandler& h) {
        EXPECT_TRUE(h.m_filePath.empty());
        EXPECT_TRUE(h.m_infoBuffer.empty());
        EXPECT_TRUE(h.m_info.m_images.empty());
        EXPECT_EQ(0u, h.m_infoLength);
        EXPECT_EQ(0u, h.m_headerLength);
        EXPECT_EQ("VARQ SYSTEMS AG", h.m_info.m_header.m_vendor);
    }
};

}  // namespace

TEST_F(FwContainerFile, ScriptContainerLoadsEveryField) {
    const std::string path = scriptContainer();
    ZkFwUpdateFileHandler h;
    ASSERT_TRUE(h.loadInfo(path)) << h.m_lastError;
    EXPECT_EQ(path, h.m_filePath);
    EXPECT_EQ(1u, h.m_headerVersion);
    EXPECT_EQ(128u, h.m_headerLength);
    const Bytes file = readFile(path);
    // The info length is the big-endian word at offset 44 of the header and counts only what
    // follows the 128 header bytes.
    EXPECT_EQ(be32(file, 44), h.m_infoLength);
    // The buffer keeps the header and the info together, exactly as they stand in the file, hence
    // 128 more bytes than m_infoLength.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 128 + h.m_infoLength), h.m_infoBuffer);
    // The stored hash fills the first 32 bytes of the file, right before the version word at
    // offset 32.
    EXPECT_TRUE(h.m_infoHash == file.data());

    const ZkFwUpdateHeader& hd = h.m_info.m_header;
    // The two spaces in a row must survive the parser.
    EXPECT_EQ("Test  Vendor Two", hd.m_vendor);
    EXPECT_EQ(1234567u, hd.m_readerType);
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), hd.m_readerRevisions);
    EXPECT_EQ((std::vector<unsigned char>{7}), hd.m_readerAssemblies);
    EXPECT_EQ(0x0012ABCDu, hd.m_deviceId);
    // This is the largest 32-bit value; reading it through a signed 32-bit number would not give
    // it back.
    EXPECT_EQ(4294967295u, hd.m_customerId);
    EXPECT_EQ(5u, hd.m_readerFunction);
    EXPECT_EQ(6u, hd.m_transponderDriver);
    EXPECT_EQ(-3, hd.m_uhfRegion);
    EXPECT_EQ("USB;LAN", hd.m_portTypes);
    EXPECT_EQ(ZkLibVersion(1, 2, 3, ""), hd.m_requiredUpdateLibrary);

    ASSERT_EQ(2u, h.m_info.m_images.size());
    const ZkFwUpdateImage& i0 = h.m_info.m_images[0];
    EXPECT_EQ(1000u, i0.m_imageLength);
    EXPECT_EQ(ZkLibVersion(2, 10, 0, "rc1"), i0.m_imageVersion);
    EXPECT_EQ("rfc fw.bin", i0.m_imageFilename);
    EXPECT_EQ(2u, i0.m_controllerType);
    EXPECT_EQ(1, i0.m_bankNo);
    EXPECT_EQ(ZkLibVersion(1, 0, 0, ""), i0.m_minCurrentImageVersion);
    EXPECT_EQ(17, i0.m_manufacturerId);
    EXPECT_EQ(-1, i0.m_chipTypeId);
    EXPECT_EQ(3, i0.m_revisionCode);
    EXPECT_EQ(1048576u, i0.m_flashSize);
    const ZkFwUpdateImage& i1 = h.m_info.m_images[1];
    // An image whose version is not valid does not make the load fail.
    EXPECT_FALSE(i1.m_imageVersion.isValid());
    EXPECT_EQ(1u, i1.m_controllerType);
    EXPECT_EQ(-1, i1.m_bankNo);

    // loadInfo reads only the header and the info, so there is no array until loadImages has run.
    // The size pointer may be null.
    EXPECT_EQ(nullptr, h.imageData(0, nullptr));  // not loaded yet
    ASSERT_TRUE(h.loadImages()) << h.m_lastError;
    EXPECT_EQ(0, h.m_lastError);
    EXPECT_EQ(scriptImage0(), imageOf(h, 0));
    EXPECT_EQ(scriptImage1(), imageOf(h, 1));
}

// The script's container and the one saveAll writes from the same info and
// images are the same bytes.
TEST_F(FwContainerFile, SaveAllWritesWhatTheScriptWrites) {
    const std::string path = scriptContainer();
    ZkFwUpdateFileHandler loaded;
    ASSERT_TRUE(loaded.loadInfo(path));
    writeFile(folder.file("i0.bin"), scriptImage0());
    writeFile(folder.file("i1.bin"), scriptImage1());

    ZkFwUpdateFileHandler writer;
    // This copies the description of the images, not their bytes; writer gets its arrays from the
    // two loadImageFile calls below.
    writer.m_info = loaded.m_info;
    ASSERT_TRUE(writer.loadImageFile(0, folder.file("i0.bin"))) << writer.m_lastError;
    ASSERT_TRUE(writer.loadImageFile(1, folder.file("i1.bin"))) << writer.m_lastError;
    // loadImageFile stores the path it was given as the image's file name and computes the hash
    // anew from the bytes.
    EXPECT_EQ(folder.file("i1.bin"), writer.m_info.m_images[1].m_imageFilename);
    EXPECT_EQ(loaded.m_info.m_images[0].m_imageHash, writer.m_info.m_images[0].m_imageHash);
    // The paths just stored would end up in the info text and change its length and hash. The
    // names from the script's container have to be back before saveAll for the files to match.
    writer.m_info.m_images[0].m_imageFilename = "rfc fw.bin";
    writer.m_info.m_images[1].m_imageFilename = "fpga.bit";
    ASSERT_TRUE(writer.saveAll(folder.file("mine.upd"))) << writer.m_lastError;
    EXPECT_EQ(readFile(path), readFile(folder.file("mine.upd")));
}

TEST_F(FwContainerFile, SavedContainerReadsBack) {
    // A fixed seed gives the same image bytes in every run, so a failure can be repeated.
    std::mt19937 rng(99);
    const size_t sizes[] = {1, 70001, 8192};
    ZkFwUpdateFileHandler writer;
    writer.m_info.m_header.m_vendor = "V";
    writer.m_info.m_header.addPortType("LAN");
    std::vector<Bytes> images;
    for (size_t i = 0; i < 3; ++i) {
        images.emplace_back(sizes[i]);
        for (auto& b : images.back()) b = static_cast<unsigned char>(rng());
        writeFile(folder.file("img" + std::to_string(i)), images.back());
        // The slot must exist first: loadImageFile refuses an index outside m_images.
        writer.m_info.m_images.emplace_back();
        // Types start at 1 because saveAll refuses an image of controller type 0.
        writer.m_info.m_images.back().m_controllerType = static_cast<uint32_t>(i + 1);
        ASSERT_TRUE(writer.loadImageFile(i, folder.file("img" + std::to_string(i))));
    }
    ASSERT_TRUE(writer.saveAll(folder.file("c.upd"))) << writer.m_lastError;

    // Taken after the images are loaded, since loading them sets the lengths, hashes and file
    // names that the text contains.
    const std::string text = writer.m_info.toString();
    const Bytes file = readFile(folder.file("c.upd"));
    // 128 header bytes, the text, its closing NUL, then the images of 1, 70001 and 8192 bytes end
    // to end without padding.
    ASSERT_EQ(128 + text.size() + 1 + 1 + 70001 + 8192, file.size());
    EXPECT_EQ(1u, be32(file, 32));
    EXPECT_EQ(0u, be32(file, 36));
    EXPECT_EQ(128u, be32(file, 40));
    // The info length includes the closing NUL, which the next check finds at the last byte of the
    // info block.
    EXPECT_EQ(text.size() + 1, be32(file, 44));
    EXPECT_EQ(0, file[128 + text.size()]);
    // The header fields end at offset 48; the 80 bytes up to 128 are written as zeros.
    EXPECT_EQ(Bytes(80, 0), Bytes(file.begin() + 48, file.begin() + 128));

    ZkFwUpdateFileHandler reader;
    ASSERT_TRUE(reader.loadInfo(folder.file("c.upd"))) << reader.m_lastError;
    // Reset after loadInfo, so that the peak belongs to loadImages alone.
    testsupport::resetPeakAllocation();
    ASSERT_TRUE(reader.loadImages()) << reader.m_lastError;
    // The allocation tracker that the damaged-file tests rely on sees the arrays.
    EXPECT_GE(testsupport::peakAllocation(), 70001u);
    EXPECT_EQ(text, reader.m_info.toString());
    // saveAll leaves in the writer the same header and info bytes that loadInfo later keeps in the
    // reader.
    EXPECT_EQ(writer.m_infoBuffer, reader.m_infoBuffer);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(images[i], imageOf(reader, i));
}

TEST_F(FwContainerFile, AnyChangedByteOfTheInfoBlockIsRefused) {
    const Bytes original = readFile(scriptContainer());
    const size_t end = 128 + be32(original, 44);
    for (size_t at = 0; at < end; ++at) {
        ZkFwUpdateFileHandler h;
        // XOR with 0x01 flips one bit, so the byte differs whatever it held before. The first
        // offset that is accepted ends the test and is printed.
        ASSERT_FALSE(h.loadInfo(edited(original, [at](Bytes& b) { b[at] ^= 0x01; }))) << at;
        // Below 32 the stored hash itself is changed; from 48 on it is a byte the hash covers, the
        // zero padding included. Both end as a hash mismatch.
        if (at < 32 || at >= 48) {
            ASSERT_EQ(-625, h.m_lastError) << at;
        } else {
            // The header fields themselves are checked before the hash.
            const int32_t e = h.m_lastError;
            // The code depends on the field hit. At offset 43 the header length 128 becomes 129
            // and gives -623. At 44 the info length grows by 16 MiB, past the end of the file, and
            // gives -607. At 47 it changes by one, still fits, and only the hash fails with -625.
            ASSERT_TRUE(e == -624 || e == -623 || e == -607 || e == -625) << at << ": " << e;
        }
        expectEmpty(h);
        // The comma runs loadImages before m_lastError is read. After a refused loadInfo there is
        // no info to load images from, which is -620.
        ASSERT_EQ(-620, (h.loadImages(), h.m_lastError));
    }
}

TEST_F(FwContainerFile, ChangedImageByteIsRefusedAndEarlierImagesStay) {
    const Bytes original = readFile(scriptContainer());
    const size_t image0 = 128 + be32(original, 44), image1 = image0 + 1000;
    // The offsets are the first, a middle and the last byte of image 0, then the first and the
    // last byte of image 1.
    const struct {
        size_t at;
        bool firstLoaded;
    } cases[] = {{image0, false}, {image0 + 500, false}, {image1 - 1, false}, {image1, true}, {original.size() - 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        ZkFwUpdateFileHandler h;
        // The info hash does not cover the image bytes, so loadInfo still succeeds and the damage
        // only shows in loadImages.
        ASSERT_TRUE(h.loadInfo(edited(original, [&](Bytes& b) { b[c.at] ^= 0x80; })));
        EXPECT_FALSE(h.loadImages());
        EXPECT_EQ(-626, h.m_lastError);
        // Images are loaded in order and loading stops at the first bad one; those already
        // accepted stay available.
        EXPECT_EQ(c.firstLoaded, h.imageData(0, nullptr) != nullptr);
        EXPECT_EQ(nullptr, h.imageData(1, nullptr));
    }
}

TEST_F(FwContainerFile, DamagedHeadersAndShortFiles) {
    const Bytes original = readFile(scriptContainer());
    const size_t infoEnd = 128 + be32(original, 44);
    // 0xFFFFFFFF plus the 128 header bytes is 127 in 32-bit arithmetic, so a length check done
    // that narrowly would let it pass. In the last case the info length is the file size less 127,
    // which makes header and info together one byte longer than the file.
    const struct {
        const char* what;
        int32_t code;
        std::function<void(Bytes&)> edit;
    } cases[] = {
        {"version 2", -624, [](Bytes& b) { setBe32(b, 32, 2); }},
        {"second version word 1", -624, [](Bytes& b) { setBe32(b, 36, 1); }},
        {"header length 129", -623, [](Bytes& b) { setBe32(b, 40, 129); }},
        {"header length 0", -623, [](Bytes& b) { setBe32(b, 40, 0); }},
        {"100 bytes", -607, [](Bytes& b) { b.resize(100); }},
        {"empty file", -607, [](Bytes& b) { b.clear(); }},
        {"header alone", -607, [](Bytes& b) { b.resize(128); }},
        {"info cut short", -607, [&](Bytes& b) { b.resize(infoEnd - 1); }},
        {"info length 4 GiB", -607, [](Bytes& b) { setBe32(b, 44, 0xFFFFFFFF); }},
        {"info length one beyond the file", -607, [](Bytes& b) { setBe32(b, 44, static_cast<uint32_t>(b.size() - 127)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZkFwUpdateFileHandler h;
        const std::string path = edited(original, c.edit);
        // Reset after edited, whose own copies of the container must not count toward the limit of
        // 1 MiB.
        testsupport::resetPeakAllocation();
        EXPECT_FALSE(h.loadInfo(path));
        EXPECT_LT(testsupport::peakAllocation(), 1u << 20);
        EXPECT_EQ(c.code, h.m_lastError);
        expectEmpty(h);
    }
}

TEST_F(FwContainerFile, BadImageSectionsAndShortImages) {
    // These containers pass loadInfo, because their info block agrees with its hash; the bad image
    // section is refused only by loadImages.
    const struct {
        const char* variant;
        int32_t code;
    } cases[] = {{"zero-length", -627}, {"short-hash", -626}, {"huge-length", -607}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        ZkFwUpdateFileHandler h;
        ASSERT_TRUE(h.loadInfo(scriptContainer(c.variant))) << h.m_lastError;
        testsupport::resetPeakAllocation();
        EXPECT_FALSE(h.loadImages());
        EXPECT_LT(testsupport::peakAllocation(), 1u << 20);
        EXPECT_EQ(c.code, h.m_lastError);
        EXPECT_EQ(nullptr, h.imageData(0, nullptr));
    }
    const Bytes original = readFile(scriptContainer());
    ZkFwUpdateFileHandler h;
    // The missing byte is the last one of image 1, so image 0 is complete and stays loaded.
    ASSERT_TRUE(h.loadInfo(edited(original, [](Bytes& b) { b.pop_back(); })));
    EXPECT_FALSE(h.loadImages());
    EXPECT_EQ(-607, h.m_lastError);
    EXPECT_NE(nullptr, h.imageData(0, nullptr));
    // Bytes after the last image are not looked at.
    ASSERT_TRUE(h.loadInfo(edited(original, [](Bytes& b) { b.push_back(0x55); })));
    EXPECT_TRUE(h.loadImages()) << h.m_lastError;
}

TEST_F(FwContainerFile, ContainerWithoutImagesLoadsAtOnce) {
    ZkFwUpdateFileHandler h;
    ASSERT_TRUE(h.loadInfo(scriptContainer("no-images")));
    EXPECT_TRUE(h.m_info.m_images.empty());
    EXPECT_EQ(1234567u, h.m_info.m_header.m_readerType);
    // With no image to read, loadImages succeeds and changes nothing but the last error.
    EXPECT_TRUE(h.loadImages());
    EXPECT_EQ(0, h.m_lastError);
}

TEST_F(FwContainerFile, OpenFailuresAndMissingInfo) {
    ZkFwUpdateFileHandler h;
    EXPECT_FALSE(h.loadImages());
    EXPECT_EQ(-620, h.m_lastError);

    const std::string path = scriptContainer();
    ASSERT_TRUE(h.loadInfo(path));
    // A file that does not open leaves everything but the last error.
    for (const std::string& unopened : {folder.file("missing.upd"), folder.path()}) {
        EXPECT_FALSE(h.loadInfo(unopened));
        EXPECT_EQ(-601, h.m_lastError);
        EXPECT_EQ(path, h.m_filePath);
        EXPECT_EQ(2u, h.m_info.m_images.size());
    }

    // loadImages opens the file again by m_filePath. A handle kept from loadInfo would still read
    // the removed file on Linux.
    ASSERT_EQ(0, std::remove(path.c_str()));
    EXPECT_FALSE(h.loadImages());
    EXPECT_EQ(-601, h.m_lastError);
}

TEST_F(FwContainerFile, TakenImagesBelongToTheCaller) {
    ZkFwUpdateFileHandler h;
    ASSERT_TRUE(h.loadInfo(scriptContainer()));
    ASSERT_TRUE(h.loadImages());
    ASSERT_TRUE(h.checkImages());

    size_t size = 5;
    // Index 2 is one past the last image. The size is set to 0 even though nothing is returned, so
    // the 5 must not remain.
    EXPECT_EQ(nullptr, h.takeImageData(2, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, h.imageData(2, &size));
    EXPECT_EQ(0u, size);

    // The array comes from new[] and the caller now has to release it, which the array form of
    // unique_ptr does with delete[].
    std::unique_ptr<unsigned char[]> taken(h.takeImageData(1, &size));
    ASSERT_NE(nullptr, taken);
    EXPECT_EQ(scriptImage1(), Bytes(taken.get(), taken.get() + size));
    // Taking an image also zeroes its length in the info, so checkImages and saveAll below refuse
    // the handler until the image is loaded again.
    EXPECT_EQ(0u, h.m_info.m_images[1].m_imageLength);
    EXPECT_EQ(nullptr, h.imageData(1, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, h.takeImageData(1, &size));

    EXPECT_FALSE(h.checkImages());
    EXPECT_FALSE(h.saveAll(folder.file("out.upd")));
    EXPECT_EQ(-622, h.m_lastError);
}

TEST_F(FwContainerFile, ImageFilesForWriting) {
    ZkFwUpdateFileHandler h;
    h.m_info.m_images.resize(1);
    writeFile(folder.file("empty.bin"), {});
    writeFile(folder.file("abc.bin"), {'a', 'b', 'c'});

    // The file exists, so the code shows that it is the index that is refused.
    EXPECT_FALSE(h.loadImageFile(1, folder.file("abc.bin")));
    EXPECT_EQ(-621, h.m_lastError);
    EXPECT_FALSE(h.loadImageFile(0, folder.file("missing.bin")));
    EXPECT_EQ(-602, h.m_lastError);
    EXPECT_FALSE(h.loadImageFile(0, folder.path()));  // a folder tells no byte count
    EXPECT_EQ(-602, h.m_lastError);
    EXPECT_FALSE(h.loadImageFile(0, folder.file("empty.bin")));
    EXPECT_EQ(-606, h.m_lastError);

    ASSERT_TRUE(h.loadImageFile(0, folder.file("abc.bin")));
    EXPECT_EQ(0, h.m_lastError);
    const ZkFwUpdateImage& image = h.m_info.m_images[0];
    EXPECT_EQ(3u, image.m_imageLength);
    // The published SHA-256 test value for "abc", in the uppercase digits toString gives.
    EXPECT_EQ("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", image.m_imageHash.toString());
    EXPECT_EQ(folder.file("abc.bin"), image.m_imageFilename);
    // Loading again replaces the array; surplus slots go with fewer images.
    ASSERT_TRUE(h.loadImageFile(0, folder.file("abc.bin")));
    h.m_info.m_images.clear();
    // Clearing m_images does not touch the arrays; resizeImages brings m_imageData back to the
    // same number of slots.
    h.resizeImages();
    EXPECT_TRUE(h.m_imageData.empty());
}

TEST_F(FwContainerFile, SaveAllFailures) {
    writeFile(folder.file("abc.bin"), {'a', 'b', 'c'});
    ZkFwUpdateFileHandler h;
    h.m_info.m_images.resize(1);
    EXPECT_FALSE(h.saveAll(folder.file("a.upd")));  // no image array
    EXPECT_EQ(-622, h.m_lastError);
    ASSERT_TRUE(h.loadImageFile(0, folder.file("abc.bin")));
    EXPECT_FALSE(h.saveAll(folder.file("a.upd")));  // controller type 0
    EXPECT_EQ(-622, h.m_lastError);
    h.m_info.m_images[0].m_controllerType = 2;
    EXPECT_FALSE(h.saveAll(folder.file("no/such/folder/a.upd")));
    EXPECT_EQ(-603, h.m_lastError);
    // The bytes reach the device only when the file closes; a full device
    // must not pass for a written container.
    EXPECT_FALSE(h.saveAll("/dev/full"));
    EXPECT_EQ(-609, h.m_lastError);
    // The failed attempts leave the info and the image array in place, so the same handler can
    // still write, and success sets the last error back to 0.
    EXPECT_TRUE(h.saveAll(folder.file("a.upd")));
    EXPECT_EQ(0, h.m_lastError);

    // No images at all is a container too.
    ZkFwUpdateFileHandler bare;
    bare.m_info.m_header.m_readerType = 3;
    ASSERT_TRUE(bare.saveAll(folder.file("bare.upd")));
    ZkFwUpdateFileHandler back;
    ASSERT_TRUE(back.loadInfo(folder.file("bare.upd")));
    EXPECT_EQ(3u, back.m_info.m_header.m_readerType);
    EXPECT_TRUE(back.loadImages());
}

// A file name whose quote and line feeds would write a controller type of
// its own: saveAll and toFile refuse it before the file is touched, where the
// container used to load back as controller type 200.
TEST_F(FwContainerFile, TextTheInfoCannotCarryIsRefusedBeforeTheFileIsTouched) {
    writeFile(folder.file("abc.bin"), {'a', 'b', 'c'});
    const Bytes before = {'o', 'l', 'd'};
    // Known contents are put there first; a refusal that came after opening the file for writing
    // would already have emptied it.
    writeFile(folder.file("a.upd"), before);
    writeFile(folder.file("a.txt"), before);
    ZkFwUpdateFileHandler h;
    h.m_info.m_images.resize(1);
    ASSERT_TRUE(h.loadImageFile(0, folder.file("abc.bin")));
    h.m_info.m_images[0].m_controllerType = 2;
    // The quote ends the value early, the line feed starts a ControllerType line, and X=" takes up
    // the closing quote that the writer adds.
    h.m_info.m_images[0].m_imageFilename = "abc.bin\"\nControllerType=200\nX=\"";
    EXPECT_FALSE(h.saveAll(folder.file("a.upd")));
    EXPECT_EQ(-629, h.m_lastError);
    EXPECT_EQ(before, readFile(folder.file("a.upd")));
    EXPECT_FALSE(h.m_info.toFile(folder.file("a.txt")));
    EXPECT_EQ(before, readFile(folder.file("a.txt")));

    // The same name without the quote is written whole and loads back.
    h.m_info.m_images[0].m_imageFilename = "abc bin:ControllerType=200";
    ASSERT_TRUE(h.saveAll(folder.file("a.upd")));
    ZkFwUpdateFileHandler back;
    ASSERT_TRUE(back.loadInfo(folder.file("a.upd")));
    ASSERT_EQ(1u, back.m_info.m_images.size());
    EXPECT_EQ(2u, back.m_info.m_images[0].m_controllerType);
    EXPECT_EQ("abc bin:ControllerType=200", back.m_info.m_images[0].m_imageFilename);
}

TEST(FwContainerFileSize, MeasuresFromStartToEndAndStaysAtTheEnd) {
    testsupport::TempFolder folder("kelm-fwsize");
    writeFile(folder.file("f"), Bytes(12345, 1));
    FILE* f = std::fopen(folder.file("f").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // Moves the position to 1, so a size counted from the current position would be 12344.
    std::fgetc(f);
    EXPECT_EQ(12345, ZkFwUpdateFileHandler::getFileSize(f));
    // The position is left at the end; whoever reads after getFileSize has to seek back first.
    EXPECT_EQ(12345, std::ftell(f));
    std::fclose(f);
}
