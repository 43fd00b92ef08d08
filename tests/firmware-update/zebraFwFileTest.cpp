// The walker over barcode-engine firmware files: the records of a good
// image, and images it must refuse without reading past their end (each
// image lies in an allocation of exactly its size, so AddressSanitizer
// catches a read beyond it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZebraFwFile.h"

using KELM::Internal::ZebraFwFile;
using Bytes = std::vector<unsigned char>;

namespace {

const Bytes kHeader = {0x48, 0x44, 0x52, 0x00, 0x01, 0x02, 0x00, 0x00};
const Bytes kTrailer = {0xC3, 0x5A};

// Header, one record per payload (length, three address bytes, payload),
// the end mark and the trailer.
Bytes image(const std::vector<Bytes>& payloads) {
    Bytes out = kHeader;
    unsigned char address = 0;
    for (const Bytes& p : payloads) {
        out.push_back(static_cast<unsigned char>(p.size()));
        for (int i = 0; i < 3; ++i) out.push_back(address++);
        out.insert(out.end(), p.begin(), p.end());
    }
    out.push_back(0x00);
    out.insert(out.end(), kTrailer.begin(), kTrailer.end());
    return out;
}

// Every record the walker hands out, first to last (bounded, so a walk that
// does not end fails instead of hanging).
std::vector<Bytes> walk(ZebraFwFile& file) {
    std::vector<Bytes> records;
    for (Bytes r = file.firstRecord(); !r.empty() && records.size() <= file.size; r = file.nextRecord())
        records.push_back(r);
    return records;
}

Bytes record(const Bytes& payload) {
    Bytes r{static_cast<unsigned char>(payload.size())};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

}  // namespace

TEST(ZebraFwFile, SmallestImagesFromTheDescription) {
    const Bytes empty = image({});
    ASSERT_EQ(11u, empty.size());
    ZebraFwFile none(empty.data(), empty.size());
    EXPECT_EQ(0, none.checkFile());
    EXPECT_TRUE(none.firstRecord().empty());
    EXPECT_EQ(8u, none.offset);  // left on the end mark
    EXPECT_TRUE(none.nextRecord().empty());

    const Bytes one = {0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0xA1, 0xA2, 0xA3, 0x11, 0x22, 0x00, 0xEE, 0xFF};
    ZebraFwFile file(one.data(), one.size());
    EXPECT_TRUE(file.nextRecord().empty());  // nothing before firstRecord
    EXPECT_EQ(1, file.checkFile());
    EXPECT_EQ((Bytes{0x02, 0x11, 0x22}), file.firstRecord());
    EXPECT_TRUE(file.nextRecord().empty());
    EXPECT_TRUE(file.nextRecord().empty());

    Bytes longer = one;
    longer.push_back(0x00);
    EXPECT_EQ(-1, ZebraFwFile(longer.data(), longer.size()).checkFile());
}

TEST(ZebraFwFile, WalksRecordsOfEveryLength) {
    std::vector<Bytes> payloads;
    for (int len : {255, 1, 17, 254, 255, 2}) {
        Bytes p;
        for (int i = 0; i < len; ++i) p.push_back(static_cast<unsigned char>(len + i));
        payloads.push_back(p);
    }
    const Bytes good = image(payloads);
    ZebraFwFile file(good.data(), good.size());
    EXPECT_EQ(6, file.checkFile());
    const std::vector<Bytes> records = walk(file);
    ASSERT_EQ(payloads.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(record(payloads[i]), records[i]) << "record " << i;
    EXPECT_EQ(256u, records[0].size());
    // A second walk gives the same records.
    EXPECT_EQ(records, walk(file));
}

TEST(ZebraFwFile, RefusesMalformedImages) {
    Bytes intoTrailer = image({Bytes(5, 0x33)});
    intoTrailer[8] = 6;  // the record now ends on the first trailer byte
    Bytes overrun = image({Bytes(5, 0x33)});
    overrun[8] = 200;  // the record runs past the end
    Bytes markMissing = image({Bytes(5, 0x33)});
    markMissing.insert(markMissing.end() - 3, 0x44);  // a stray byte before the end mark
    const struct {
        const char* what;
        Bytes bytes;
        std::size_t walked;
    } cases[] = {
        {"record into the trailer", intoTrailer, 1},
        {"record past the end", overrun, 0},
        {"byte before the end mark", markMissing, 1},
        {"no end mark", Bytes(40, 0x01), 6},
        {"header only", kHeader, 0},
    };
    for (const auto& c : cases) {
        const Bytes exact(c.bytes.begin(), c.bytes.end());
        ZebraFwFile file(exact.data(), exact.size());
        EXPECT_EQ(-1, file.checkFile()) << c.what;
        EXPECT_EQ(c.walked, walk(file).size()) << c.what;
    }
    ZebraFwFile nothing(nullptr, 0);
    EXPECT_EQ(-1, nothing.checkFile());
    EXPECT_TRUE(walk(nothing).empty());
}

// No image cut short is accepted, and walking one hands out only records of
// the good image, never reading beyond the cut.
TEST(ZebraFwFile, EveryTruncationIsRefused) {
    const Bytes good = image({Bytes(3, 0x23), Bytes(255, 0x00), Bytes(1, 0xFF), Bytes(40, 0x0D)});
    ZebraFwFile whole(good.data(), good.size());
    ASSERT_EQ(4, whole.checkFile());
    const std::vector<Bytes> goodRecords = walk(whole);
    for (std::size_t size = 0; size < good.size(); ++size) {
        const Bytes cut(good.begin(), good.begin() + static_cast<long>(size));
        ZebraFwFile file(cut.data(), cut.size());
        EXPECT_EQ(-1, file.checkFile()) << "size " << size;
        const std::vector<Bytes> records = walk(file);
        ASSERT_LE(records.size(), goodRecords.size()) << "size " << size;
        for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(goodRecords[i], records[i]) << "size " << size;
    }
}
