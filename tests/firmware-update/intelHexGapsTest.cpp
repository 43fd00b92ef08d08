// Intel HEX files with 32-bit addresses (type 04 records) whose data has
// gaps, as srec_cat writes them: every byte lands at its address with the
// gaps filled with 0x00, as srec_cat's own flat binary of the same file has
// it, or the file is refused; never a misplaced image reported as decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "decodeSupport.h"
#include "tempFolder.h"

using namespace decodetest;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// size bytes, each one different from its neighbours, so that a misplaced
// block shows.
void writeBlock(const std::string& path, size_t size, unsigned first) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((first + 7 * i) & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
}


std::string lfOnly(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

struct GapCase {
    const char* name;
    unsigned firstAt, firstSize, secondAt, secondSize;
    bool fits;  // the filled image is no larger than the text, so it can decode
};

TEST(IntelHex32Gaps, DecodeToTheFilledBinaryOrAreRefused) {
    const GapCase cases[] = {
        {"gap inside one 64 KB segment", 0x100000, 16, 0x100020, 16, true},
        {"gap across a segment boundary", 0x10FFE0, 40, 0x110020, 16, true},
        {"gap larger than the text (16 bytes at 0x100000, 16 at 0x100100)", 0x100000, 16, 0x100100, 16, false},
    };
    testsupport::TempFolder dir("kelm-ihexgap");
    const std::string a = dir.file("a.bin"), b = dir.file("b.bin"), out = dir.file("out.hex"),
                      flat = dir.file("flat.bin");
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeBlock(a, c.firstSize, 0x11);
        writeBlock(b, c.secondSize, 0x80);
        ASSERT_TRUE(runTool("srec_cat " + a + " -binary -offset " + std::to_string(c.firstAt) + " " + b +
                        " -binary -offset " + std::to_string(c.secondAt) + " -o " + out + " -intel -address-length=4"));
        const std::string text = lfOnly(readFile(out));
        ASSERT_NE(text.find(":02000004"), std::string::npos) << "no type 04 record in\n" << text;
        for (const std::string& t : {text, withCrLf(text)}) {
            if (!c.fits) {
                EXPECT_TRUE(refusesUnchanged(FwUpdateDecode::intelHexFileDecode, t));
                continue;
            }
            ASSERT_TRUE(runTool("srec_cat '(' " + out + " -intel -fill 0x00 -over " + out + " -intel ')' -offset -" +
                            std::to_string(c.firstAt) + " -o " + flat + " -binary"));
            const std::string expected = readFile(flat);
            ASSERT_EQ(expected.size(), c.secondAt + c.secondSize - c.firstAt);
            std::string decoded;
            ASSERT_TRUE(decodes(FwUpdateDecode::intelHexFileDecode, t, decoded));
            EXPECT_TRUE(decoded == expected) << "decoded " << decoded.size() << " bytes, first difference at "
                                             << std::mismatch(expected.begin(), expected.end(), decoded.begin(),
                                                              decoded.end()).first - expected.begin();
        }
    }
}

}  // namespace
