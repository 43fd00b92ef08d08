// UTF-8 conversion, in texts and in files, against Python's strict codec.
#include <sstream>
#include <vector>

#include "xmlTestUtil.h"

using namespace xmltest;

namespace {

// The loop variable is unsigned because a signed char above 7F would give a negative index into
// the digits. Byte C3 becomes "c3".
std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// Python's verdict per input line: "ok ..." or "err".
std::vector<std::string> reference(const std::string& mode, const std::string& input) {
    // Each input line is one case and each output line its verdict, so callers compare the number
    // of lines before they pair them by index.
    const RunResult r = run(python() + " " + etreeScript() + " " + mode, input);
    EXPECT_EQ(0, r.status);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The table holds no verdicts; they come from Python at run time. An added case must not contain
// markup such as < or &, because the file test puts the same bytes between tags and compares the
// value with the plain decoded text. A letter right after a \x escape must not be a hex digit, or
// it would become part of the escape.
const std::vector<std::string> kByteCases = {
    "",                                   // empty
    "abc",                                // ASCII
    "\xc3\xa9",                           // U+00E9
    "\xe2\x82\xac",                       // U+20AC
    "\xf0\x9f\x98\x80",                   // U+1F600
    "\xf4\x8f\xbf\xbf",                   // U+10FFFF, the last code point
    "\xef\xbb\xbfx",                      // byte-order mark stays a character
    "\xed\x9f\xbf",                       // U+D7FF, just below the surrogates
    "\xee\x80\x80",                       // U+E000, just above them
    "abc\xc3",                            // truncated at the end
    "\xe2\x82",                           // truncated three-byte form
    "\xf0\x9f\x98",                       // truncated four-byte form
    "\x80",                               // lone continuation byte
    "a\xbfz",                             // continuation byte inside
    "\xc3(",                              // lead byte without continuation
    "\xc0\x80",                           // overlong NUL
    "\xc1\xbf",                           // overlong two-byte
    "\xe0\x80\xaf",                       // overlong three-byte
    "\xf0\x80\x80\xaf",                   // overlong four-byte
    "\xed\xa0\x80",                       // U+D800, a surrogate
    "\xed\xbf\xbf",                       // U+DFFF
    "\xf4\x90\x80\x80",                   // U+110000, beyond the range
    "\xf5\x80\x80\x80",                   // lead byte above F4
    "\xf8\x88\x80\x80\x80",               // five-byte form
    "\xfe", "\xff",                       // never in UTF-8
};

}  // namespace

TEST(XmlUtf8, DecodingMatchesStrictCodec) {
    std::string input;
    // The empty case becomes a blank line, which still needs an answer of its own or the later
    // indexes would shift.
    for (const std::string& c : kByteCases) input += hex(c) + "\n";
    const std::vector<std::string> ref = reference("decode", input);
    ASSERT_EQ(kByteCases.size(), ref.size());
    for (std::size_t i = 0; i < kByteCases.size(); ++i) {
        SCOPED_TRACE(hex(kByteCases[i]));
        // The old content shows that a failed conversion empties its output and does not just
        // leave it alone.
        std::wstring out = L"stale";
        const int rc = ZkWStringConvert::stringToWstring(kByteCases[i], out);
        if (ref[i] == "err") {
            EXPECT_EQ(-516, rc);
            EXPECT_EQ(L"", out);
            continue;
        }
        ASSERT_EQ(0, rc);
        // Rebuilds the reference's answer from the decoded text: the bytes E2 82 AC give "ok
        // 20ac". Each wchar_t is taken as a whole code point, so U+1F600 has to arrive as one
        // element, "ok 1f600".
        std::string points = "ok";
        for (wchar_t c : out) {
            std::ostringstream s;
            s << std::hex << static_cast<unsigned long>(static_cast<uint32_t>(c));
            points += " " + s.str();
        }
        // For empty text the reference line is "ok" followed by a space, which the loop above
        // would not add.
        if (out.empty()) points += " ";
        EXPECT_EQ(ref[i], points);
    }
}

TEST(XmlUtf8, EncodingMatchesStrictCodec) {
    // The pairs sit on both sides of a change in encoded length: 7F and 80 (one to two bytes), 7FF
    // and 800 (two to three), FFFF and 10000 (three to four). D7FF and E000 enclose the
    // surrogates. One bad code point spoils the whole text, as in 61 DFFF.
    const std::vector<std::vector<uint32_t>> cases = {
        {0x61}, {0x7F, 0x80}, {0x7FF, 0x800}, {0xFFFF, 0x10000}, {0x10FFFF}, {0xFEFF, 0x41},
        {0xD7FF, 0xE000}, {0xD800}, {0x61, 0xDFFF}, {0x110000}, {0xFFFFFFFF},
    };
    std::string input;
    for (const auto& c : cases) {
        for (uint32_t p : c) {
            std::ostringstream s;
            s << std::hex << p << " ";
            input += s.str();
        }
        input += "\n";
    }
    const std::vector<std::string> ref = reference("encode", input);
    ASSERT_EQ(cases.size(), ref.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(ref[i]);
        std::wstring text;
        // Where wchar_t is a signed 32-bit type, FFFFFFFF turns into -1, so the range check has to
        // catch negative values too.
        for (uint32_t p : cases[i]) text.push_back(static_cast<wchar_t>(p));
        std::string out = "stale";
        const int rc = ZkWStringConvert::wstringToString(text, out);
        if (ref[i] == "err") {
            EXPECT_EQ(-516, rc);
            EXPECT_EQ("", out);
        } else {
            ASSERT_EQ(0, rc);
            EXPECT_EQ(ref[i], "ok " + hex(out));
        }
    }
}

// A file is read only when all of it is valid UTF-8; otherwise the document
// holds no text and every search says so.
TEST(XmlUtf8, FilesFollowTheSameVerdict) {
    std::string input;
    for (const std::string& c : kByteCases) input += hex(c) + "\n";
    const std::vector<std::string> ref = reference("decode", input);
    ASSERT_EQ(kByteCases.size(), ref.size());
    TempDir dir;
    const std::string path = dir.file("u.xml");
    for (std::size_t i = 0; i < kByteCases.size(); ++i) {
        SCOPED_TRACE(hex(kByteCases[i]));
        // Everything around the case is ASCII, so the case alone decides whether the file is
        // valid.
        writeFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<v>" + kByteCases[i] + "</v>\n");
        Doc doc;
        // Opening succeeds even for invalid bytes; the verdict comes only from ReadDoc.
        ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "r", false));
        const int rc = doc.ReadDoc();
        doc.CloseDoc();
        if (ref[i] == "err") {
            EXPECT_EQ(-516, rc);
            EXPECT_EQ(nullptr, doc.FindTag(L"v", false, false, false));
            // The search reports its own code, -520, in place of the -516 that ReadDoc returned.
            EXPECT_EQ(-520, doc.GetLastError());
        } else {
            ASSERT_EQ(0, rc);
            Item v(doc.FindTag(L"v", false, false, false));
            ASSERT_TRUE(v);
            std::wstring expected;
            // The converter can serve as the yardstick here because DecodingMatchesStrictCodec
            // holds it to Python's answers.
            ZkWStringConvert::stringToWstring(kByteCases[i], expected);
            EXPECT_EQ(expected, v->sTagValue);
        }
    }
}

TEST(XmlUtf8, ZeroByteInFileIsRefused) {
    TempDir dir;
    const std::string path = dir.file("z.xml");
    // The length is given because a plain C string would end at the zero byte and leave "<r>a".
    // The ten bytes are three for the start tag, three for a, zero and b, and four for the end
    // tag.
    writeFile(path, std::string("<r>a\0b</r>", 10));
    Doc doc;
    ASSERT_EQ(0, doc.OpenDoc(path.c_str(), "r", false));
    EXPECT_EQ(-516, doc.ReadDoc());
    EXPECT_EQ(L"", doc.text());
}

TEST(XmlUtf8, NarrowGettersRefuseUnencodableText) {
    Doc doc;
    Item e(doc.BuildTag(L"e", false, false));
    // The fields are set directly because AddTagValue and AddTagAttrib refuse such text.
    e->sTagValue = std::wstring(L"a") + wchar_t(0xD800);
    auto* a = new _KELM_XML_ATTRIBUTE{L"n", std::wstring(1, wchar_t(0x110000))};
    e->aTagAttribs.push_back(a);
    std::string value = "keep", name = "keep";
    EXPECT_EQ(-516, doc.GetTagValue(e.get(), value));
    // The name "n" could be encoded, yet it must stay untouched as well: the getter fills both
    // outputs or neither.
    EXPECT_EQ(-516, doc.GetTagAttrib(e.get(), 0, name, value));
    EXPECT_EQ("keep", value);
    EXPECT_EQ("keep", name);
}
