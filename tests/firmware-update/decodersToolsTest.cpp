// The decoders against files that objcopy and srec_cat make at test time
// from random binaries: the decoded image equals the binary, with LF and with
// CR LF line ends; files the decoders do not take are refused untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "decodeSupport.h"
#include "tempFolder.h"

using namespace decodetest;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    return bytes;
}

// Replaces each {in}, {in2} and {out} of the command by paths in the folder.
std::string expand(std::string command, const testsupport::TempFolder& dir) {
    const std::pair<const char*, std::string> names[] = {
        {"{in2}", dir.file("in2.bin")}, {"{in}", dir.file("in.bin")}, {"{out}", dir.file("out.txt")}};
    for (const auto& [key, path] : names)
        for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, std::strlen(key), path);
    return command;
}

// objcopy ends its lines with CR LF, srec_cat with LF: the text with LF
// line ends alone.
std::string lfOnly(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}


struct ToolCase {
    const char* name;
    Decoder decode;
    size_t size;          // bytes of the random binary in.bin
    const char* command;  // makes out.txt from in.bin
};

// The decoded image is in.bin itself: every file starts at its lowest
// address and has no gap.
const ToolCase kToolCases[] = {
    {"objcopy S3, 1 byte", FwUpdateDecode::mhexFileDecodeS37, 1, "objcopy -I binary -O srec --srec-forceS3 {in} {out}"},
    {"objcopy S3, 4097 bytes", FwUpdateDecode::mhexFileDecodeS37, 4097,
     "objcopy -I binary -O srec --srec-forceS3 {in} {out}"},
    {"objcopy S3, 1 MiB - 3", FwUpdateDecode::mhexFileDecodeS37, (1u << 20) - 3,
     "objcopy -I binary -O srec --srec-forceS3 {in} {out}"},
    {"objcopy S3, 250-byte records", FwUpdateDecode::mhexFileDecodeS37, 100003,
     "objcopy -I binary -O srec --srec-forceS3 --srec-len 250 {in} {out}"},
    {"srec_cat S3 from 0x1019, aligned records", FwUpdateDecode::mhexFileDecodeS37, 5001,
     "srec_cat {in} -binary -offset 0x1019 -o {out} -Motorola -address-length=4 -output_block_alignment"},
    {"objcopy S2 above 64 KiB", FwUpdateDecode::mhexFileDecode, 200001, "objcopy -I binary -O srec {in} {out}"},
    {"objcopy S2, 250-byte records", FwUpdateDecode::mhexFileDecode, 70001,
     "objcopy -I binary -O srec --srec-len 250 {in} {out}"},
    {"srec_cat S2, 777 bytes", FwUpdateDecode::mhexFileDecode, 777,
     "srec_cat {in} -binary -o {out} -Motorola -address-length=3"},
    {"srec_cat S2 from 0x1013, aligned records", FwUpdateDecode::mhexFileDecode, 4099,
     "srec_cat {in} -binary -offset 0x1013 -o {out} -Motorola -address-length=3 -output_block_alignment"},
    {"objcopy Intel HEX under 64 KiB", FwUpdateDecode::intelHexFileDecode, 65521, "objcopy -I binary -O ihex {in} {out}"},
    {"objcopy Intel HEX at 0x100000", FwUpdateDecode::intelHexFileDecode, (1u << 20) - 5,
     "objcopy -I binary -O ihex --change-section-address .data+0x100000 {in} {out}"},
    {"srec_cat Intel HEX, 1 byte", FwUpdateDecode::intelHexFileDecode, 1, "srec_cat {in} -binary -o {out} -intel"},
    {"srec_cat Intel HEX, 300007 bytes", FwUpdateDecode::intelHexFileDecode, 300007,
     "srec_cat {in} -binary -o {out} -intel"},
    {"srec_cat 16-bit Intel HEX from 0x1003, aligned records", FwUpdateDecode::intelHexFileDecode, 3001,
     "srec_cat {in} -binary -offset 0x1003 -o {out} -intel -address-length=2 -output_block_alignment"},
    {"srec_cat 32-bit Intel HEX from 0x1003", FwUpdateDecode::intelHexFileDecode, 600,
     "srec_cat {in} -binary -offset 0x1003 -o {out} -intel"},
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class ToolFiles : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolFiles, DecodeToTheBinaryWithLfAndCrLf) {
    const ToolCase& c = GetParam();
    testsupport::TempFolder dir("kelm-fwdec");
    const std::string binary = randomBytes(c.size, static_cast<unsigned>(c.size));
    writeFile(dir.file("in.bin"), binary);
    ASSERT_TRUE(runTool(expand(c.command, dir))) << expand(c.command, dir);
    const std::string lf = lfOnly(readFile(dir.file("out.txt")));
    for (const std::string& text : {lf, withCrLf(lf)}) {
        SCOPED_TRACE(text.size() == lf.size() ? "LF" : "CR LF");
        std::string decoded;
        ASSERT_TRUE(decodes(c.decode, text, decoded));
        ASSERT_EQ(binary.size(), decoded.size());
        EXPECT_TRUE(binary == decoded) << "first difference at "
                                       << std::mismatch(binary.begin(), binary.end(), decoded.begin()).first - binary.begin();
    }
}

INSTANTIATE_TEST_SUITE_P(Decoders, ToolFiles, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Two blocks with a gap between them: the gap decodes as 0x00, as the flat
// binary srec_cat makes of the same file with its holes filled with 0x00.
// The image may be no larger than the text, so the gap stays small.
TEST(ToolFilesWithGap, DecodeToTheFilledBinary) {
    const struct {
        const char* format;  // srec_cat's name of the file format, with options
        Decoder decode;
    } formats[] = {
        {"-Motorola -address-length=4", FwUpdateDecode::mhexFileDecodeS37},
        {"-Motorola -address-length=3", FwUpdateDecode::mhexFileDecode},
        {"-intel -address-length=2", FwUpdateDecode::intelHexFileDecode},
    };
    testsupport::TempFolder dir("kelm-fwdec");
    writeFile(dir.file("in.bin"), randomBytes(1000, 1));
    writeFile(dir.file("in2.bin"), randomBytes(301, 2));
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        const std::string in = std::string(" -") + (f.format[1] == 'M' ? "Motorola" : "intel");
        ASSERT_TRUE(runTool(expand("srec_cat {in} -binary -offset 0x100 {in2} -binary -offset 0x0701 -o {out} ", dir) + f.format));
        ASSERT_TRUE(runTool("srec_cat '(' " + dir.file("out.txt") + in + " -fill 0x00 -over " + dir.file("out.txt") + in +
                        " ')' -offset -0x100 -o " + dir.file("flat.bin") + " -binary"));
        const std::string flat = readFile(dir.file("flat.bin"));
        ASSERT_EQ(0x0701u - 0x100u + 301u, flat.size());
        const std::string lf = lfOnly(readFile(dir.file("out.txt")));
        for (const std::string& text : {lf, withCrLf(lf)}) {
            std::string decoded;
            ASSERT_TRUE(decodes(f.decode, text, decoded));
            EXPECT_TRUE(flat == decoded);
        }
    }
}

// Files of record types the decoders do not take.
TEST(ToolFilesRefused, LeaveTheImageUnchanged) {
    const ToolCase refused[] = {
        {"type 02 segment address (data at 0x12340)", FwUpdateDecode::intelHexFileDecode, 600,
         "srec_cat {in} -binary -offset 0x12340 -o {out} -intel -address-length=3"},
        {"type 05 start address", FwUpdateDecode::intelHexFileDecode, 600,
         "objcopy -I binary -O ihex --set-start 0x123456 {in} {out}"},
        {"S1 records for the S2 decoder", FwUpdateDecode::mhexFileDecode, 600, "objcopy -I binary -O srec {in} {out}"},
        {"S3 records for the S2 decoder", FwUpdateDecode::mhexFileDecode, 600,
         "objcopy -I binary -O srec --srec-forceS3 {in} {out}"},
        {"S2 records for the S3 decoder", FwUpdateDecode::mhexFileDecodeS37, 600,
         "srec_cat {in} -binary -o {out} -Motorola -address-length=3"},
    };
    testsupport::TempFolder dir("kelm-fwdec");
    writeFile(dir.file("in.bin"), randomBytes(600, 3));
    for (const ToolCase& c : refused) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runTool(expand(c.command, dir)));
        const std::string text = lfOnly(readFile(dir.file("out.txt")));
        EXPECT_TRUE(refusesUnchanged(c.decode, text));
        EXPECT_TRUE(refusesUnchanged(c.decode, withCrLf(text)));
    }
}

}  // namespace
