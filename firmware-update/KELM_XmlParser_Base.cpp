/*
 * Owns one reader and one writer for an XML update document and forwards the header and tag calls
 * to them. The document version given at construction picks the header routine, while writeMode
 * picks whose tree DeleteXmlTree and AddTagItem work on. When the needed helper is missing, a
 * route that returns a result gives KELM_XML_ERR_NULL or an empty value and notes the error in
 * lastError. The static helpers for the quick file check, the running CRC-16 and Base64 need no
 * parser object.
 */
#include "KELM_XmlParser_Base.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FwFileOpen.h"
#include "KELM_XmlParser_KelmReader.h"
#include "KELM_XmlParser_KelmWriter.h"
#include "KELM_XmlParser_TinyReader.h"
#include "zkProtocol.h"

KELM_XmlParser_Base::KELM_XmlParser_Base(int readerKind, int /*reserved*/) : parserDocVersion(KELM_XML_DOC_VERSION_1) {
    init(readerKind);
}

KELM_XmlParser_Base::KELM_XmlParser_Base(uint32_t version, int readerKind, int /*reserved*/)
    : parserDocVersion(version) {
    init(readerKind);
}

// An unknown kind leaves reader at its null initializer, and the nothrow form gives null when
// there is no memory for the object. Construction still succeeds then, so the routes below have to
// test the pointers before use.
void KELM_XmlParser_Base::init(int readerKind) {
    if (readerKind == KELM_XML_READER_KELM) {
        reader = new (std::nothrow) KELM_XmlParser_KelmReader();
    } else if (readerKind == KELM_XML_READER_TINY) {
        reader = new (std::nothrow) KELM_XmlParser_TinyReader();
    }
    writer = new (std::nothrow) KELM_XmlParser_KelmWriter();
    // The helpers keep a plain pointer back to this object, so they must not outlive it.
    if (reader != nullptr) reader->parser = this;
    if (writer != nullptr) writer->parser = this;
}

// The record data of the base class is still alive while the helpers are deleted. Deleting a null
// helper does nothing.
KELM_XmlParser_Base::~KELM_XmlParser_Base() {
    delete reader;
    delete writer;
}

// ---- quick check of a file --------------------------------------------------

namespace {

constexpr int kMaxCheckLines = 150;

// Reads one line without its line feed. False at the end of the file (no
// byte read), on a read error (failed set) or once the bytes read pass the
// budget.
bool readLine(std::FILE* file, std::string& line, std::size_t& budget, bool& overBudget, bool& failed) {
    line.clear();
    bool any = false;
    int c;
    while ((c = std::getc(file)) != EOF) {
        any = true;
        // Tested only after a further byte has arrived, so a file of exactly the budget's size
        // still ends normally.
        if (budget == 0) {
            overBudget = true;
            return false;
        }
        --budget;
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(file)) {
        failed = true;
        return false;
    }
    // A last line without a line feed still counts as a line.
    return any;
}

bool contains(const std::string& line, const char* word) { return line.find(word) != std::string::npos; }

// Steps through declaration, root word, type and version in this order, at most one step per line.
// A line without the type or version tag is passed over, but a missing declaration or root word
// fails at once.
int checkDocType(std::FILE* file, const char* rootWord, const char* docType, uint32_t version) {
    enum Step { Declaration, Root, DocType, DocVersion } step = Declaration;
    // One budget for all lines together, so a huge file without line feeds cannot grow line beyond
    // it.
    std::size_t budget = KELM_XML_MAX_DOCUMENT_BYTES;
    bool overBudget = false;
    bool failed = false;
    std::string line;
    static const char kTypeTag[] = "<document-type>";
    static const char kVersionTag[] = "<document-version>";
    for (int count = 0; count < kMaxCheckLines; ++count) {
        if (!readLine(file, line, budget, overBudget, failed)) {
            // The end of the file before a decision counts as a match; a
            // read error is no end.
            if (failed) return KELM_XML_ERR_READ;
            return overBudget ? KELM_XML_ERR_NOT_XML : KELM_XML_OK;
        }
        if (line.empty()) continue;
        if (step == Declaration) {
            if (!contains(line, "<?xml")) return KELM_XML_ERR_NOT_XML;
            step = Root;
            continue;
        }
        // The whole line is skipped, with whatever else stands on it. The declaration step comes
        // first, so a comment line ahead of the declaration fails the check.
        if (contains(line, "<!--")) continue;
        switch (step) {
            case Root:
                if (!contains(line, rootWord)) return KELM_XML_ERR_NO_ARVO;
                step = DocType;
                break;
            case DocType: {
                const std::size_t at = line.find(kTypeTag);
                if (at == std::string::npos) break;
                // sizeof counts the terminating zero, so minus 1 gives the 15 characters of the
                // tag and the search starts right behind it. docType may stand anywhere in the
                // rest of the line.
                if (line.find(docType, at + sizeof kTypeTag - 1) == std::string::npos) return KELM_XML_ERR_DOC_TYPE;
                step = DocVersion;
                break;
            }
            case DocVersion: {
                const std::size_t at = line.find(kVersionTag);
                if (at == std::string::npos) break;
                int major = 0;
                int minor = 0;
                // "1.3" gives (1 << 8) + 3 = 0x0103, which is KELM_XML_DOC_VERSION_1. If no number
                // can be read, both stay 0 and the version compares as 0.
                std::sscanf(line.c_str() + at + sizeof kVersionTag - 1, "%d.%d<", &major, &minor);
                // Only the low byte of the minor number counts.
                const uint32_t found = ((static_cast<uint32_t>(major) << 8) & 0xFFFFu) +
                                       (static_cast<uint32_t>(minor) & 0xFFu);
                return found == version ? KELM_XML_OK : KELM_XML_ERR_DOC_VERSION;
            }
            case Declaration: break;
        }
    }
    return KELM_XML_ERR_NOT_XML;
}

}  // namespace

// KELM_XML_OK does not prove a valid document: an empty file gives it too, so a caller still
// depends on the errors of the real parse.
int KELM_XmlParser_Base::IsXmlDocType(const char* path, const char* rootWord, const char* docType,
                                      uint32_t version) {
    if (path == nullptr || rootWord == nullptr || docType == nullptr) return KELM_XML_ERR_NULL;
    std::FILE* file = KELM::Internal::openFileForReading(path);
    if (file == nullptr) return KELM_XML_ERR_OPEN;
    int rc;
    try {
        rc = checkDocType(file, rootWord, docType, version);
    } catch (...) {
        // Growing the line may throw. Catching it here makes sure that fclose below is reached.
        rc = KELM_XML_ERR_READ;
    }
    std::fclose(file);
    return rc;
}

// ---- header routes ------------------------------------------------------------

int KELM_XmlParser_Base::SerializeHeaderIn(_KELM_XML_TREEITEM* root, const char* vendor) {
    if (reader == nullptr) return lastError = KELM_XML_ERR_NULL;
    // The choice follows the version the parser was made for, not docVersion, which holds the
    // number from the file's header.
    if (parserDocVersion == KELM_XML_DOC_VERSION_1) return reader->SerializeHeaderIn(root, vendor);
    if (parserDocVersion == KELM_XML_DOC_VERSION_2) return reader->SerializeHeaderInV2(root, vendor);
    return KELM_XML_ERR_DOC_VERSION;
}

int KELM_XmlParser_Base::SerializeHeaderOut(_KELM_XML_TREEITEM* root, _KELM_XML_UPD_INFO* info) {
    int rc;
    if (writer == nullptr) {
        rc = KELM_XML_ERR_NULL;
    } else if (parserDocVersion == KELM_XML_DOC_VERSION_1) {
        rc = writer->SerializeHeaderOut(root, info);
    } else if (parserDocVersion == KELM_XML_DOC_VERSION_2) {
        rc = writer->SerializeHeaderOutV2(root, info);
    } else {
        rc = KELM_XML_ERR_DOC_VERSION;
    }
    return lastError = rc;
}

// ---- CRC-16 -----------------------------------------------------------------------

uint32_t KELM_XmlParser_Base::CalcCRC16CheckSum(uint32_t running, const unsigned char* bytes, uint32_t count) {
    // No bytes leave the checksum as it was. Data in several parts is summed by passing each
    // result in as the next running value.
    if (bytes == nullptr) return running;
    // One table step per byte is the same as the eight shifts of the bitwise
    // rule, for the whole 32-bit running value.
    for (uint32_t i = 0; i < count; ++i) running = (running >> 8) ^ g_crc16Table.v[(running ^ bytes[i]) & 0xFFu];
    return running;
}

// The shifts fix the byte order whatever the machine uses: 0x01020304 is summed as 04 03 02 01.
uint32_t KELM_XmlParser_Base::CalcCRC16CheckSum(uint32_t running, uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return CalcCRC16CheckSum(running, bytes, 4);
}

// ---- Base64 -----------------------------------------------------------------------

namespace {

// 6-bit value of an alphabet character; anything else counts as 0.
unsigned char value64(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

}  // namespace

char KELM_XmlParser_Base::Translate64(unsigned char v) {
    if (v < 26) return static_cast<char>('A' + v);
    if (v < 52) return static_cast<char>('a' + (v - 26));
    if (v < 62) return static_cast<char>('0' + (v - 52));
    if (v == 62) return '+';
    if (v == 63) return '/';
    return '=';
}

// Three bytes become four characters. The two bytes 4D 61 (hex) give the 6-bit values 19, 22 and 4
// and one padding character: "TWE=".
uint32_t KELM_XmlParser_Base::Base64Encode(const unsigned char* in, char* out, uint32_t length, uint32_t room) {
    if (out == nullptr || room == 0) return 0;
    uint32_t written = 0;
    auto put = [&](char c) {
        // Keeps one place for the terminating zero. Characters beyond the room are dropped without
        // an error; the whole text needs a room of 4 * ((length + 2) / 3) + 1, which is 5 for two
        // bytes.
        if (written + 1 < room) out[written++] = c;
    };
    if (in != nullptr) {
        for (uint32_t i = 0; i < length; i += 3) {
            const uint32_t left = length - i;
            const unsigned char b0 = in[i];
            const unsigned char b1 = left > 1 ? in[i + 1] : 0;
            const unsigned char b2 = left > 2 ? in[i + 2] : 0;
            put(Translate64(b0 >> 2));
            put(Translate64(static_cast<unsigned char>(((b0 & 0x03) << 4) | (b1 >> 4))));
            put(left > 1 ? Translate64(static_cast<unsigned char>(((b1 & 0x0F) << 2) | (b2 >> 6))) : '=');
            put(left > 2 ? Translate64(b2 & 0x3F) : '=');
        }
    }
    out[written] = '\0';
    return written;
}

// Four characters become three bytes; a last group of two or three gives one or two. "TWE" with
// length 3 yields 4D 61 (hex). The caller must cut padding off first: '=' counts as 0, so "TWE="
// with length 4 would yield a third byte 00.
uint32_t KELM_XmlParser_Base::Base64Decode(const char* text, unsigned char* out, uint32_t length, uint32_t room) {
    if (text == nullptr || out == nullptr || room < 4 || length == 0) return 0;
    uint32_t written = 0;
    for (uint32_t i = 0; i < length; i += 4) {
        // written never passes room, so the subtraction cannot wrap. With a room of 4 the first
        // full group leaves 1 and the loop stops, cutting a longer text without an error.
        if (room - written < 3) break;  // a further group needs room for three bytes
        const uint32_t left = length - i;
        if (left < 2) break;  // one character carries no whole byte
        const unsigned char c0 = value64(text[i]);
        const unsigned char c1 = value64(text[i + 1]);
        const unsigned char c2 = left > 2 ? value64(text[i + 2]) : 0;
        const unsigned char c3 = left > 3 ? value64(text[i + 3]) : 0;
        out[written++] = static_cast<unsigned char>((c0 << 2) | (c1 >> 4));
        if (left > 2) out[written++] = static_cast<unsigned char>(((c1 & 0x0F) << 4) | (c2 >> 2));
        if (left > 3) out[written++] = static_cast<unsigned char>(((c2 & 0x03) << 6) | c3);
    }
    return written;
}

// ---- tag routes -------------------------------------------------------------------

int KELM_XmlParser_Base::OpenDoc(const char* path, const char* mode) {
    // The null test must come before strcmp. The mode is compared as a whole, so "rb" is refused.
    if (mode != nullptr && std::strcmp(mode, "w") == 0) {
        if (writer == nullptr) return lastError = KELM_XML_ERR_NULL;
        return writer->OpenDoc(path);
    }
    if (mode != nullptr && std::strcmp(mode, "r") == 0) {
        if (reader == nullptr) return lastError = KELM_XML_ERR_NULL;
        return reader->OpenDoc(path);
    }
    return lastError = KELM_XML_ERR_OPEN_MODE;
}

int KELM_XmlParser_Base::CloseDoc() {
    if (writer == nullptr) return lastError = KELM_XML_ERR_NULL;
    return writer->CloseDoc();
}

int KELM_XmlParser_Base::LoadDoc() {
    if (reader == nullptr) return lastError = KELM_XML_ERR_NULL;
    return reader->LoadDoc();
}

int KELM_XmlParser_Base::LoadDoc(const char* rootName) {
    if (reader == nullptr) return lastError = KELM_XML_ERR_NULL;
    return reader->LoadDoc(rootName);
}

int KELM_XmlParser_Base::LoadStream(std::wstring text) {
    if (reader == nullptr) return lastError = KELM_XML_ERR_NULL;
    return reader->LoadStream(std::move(text));
}

int KELM_XmlParser_Base::WriteDoc() {
    if (writer == nullptr) return lastError = KELM_XML_ERR_NULL;
    return writer->WriteDoc();
}

std::wstring KELM_XmlParser_Base::WriteStream() {
    if (writer == nullptr) {
        lastError = KELM_XML_ERR_NULL;
        return std::wstring();
    }
    return writer->WriteStream();
}

void KELM_XmlParser_Base::DeleteXmlTree() {
    // writeMode must still be what it was when the tree was made; if it changed in between, the
    // call reaches the other helper's tree.
    if (writeMode) {
        if (writer != nullptr) writer->DeleteXmlTree();
    } else if (reader != nullptr) {
        reader->DeleteXmlTree();
    }
}

// If the helper for the current mode is missing, item is deleted here, so the caller must not use
// or delete it afterwards.
int KELM_XmlParser_Base::AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item) {
    if (writeMode) {
        if (writer != nullptr) return writer->AddTagItem(parent, item);
    } else if (reader != nullptr) {
        return reader->AddTagItem(parent, item);
    }
    // Nobody can take the element over; it is released here so that it is
    // not lost.
    delete item;
    return lastError = KELM_XML_ERR_NULL;
}

// Searching goes to the reader whatever writeMode says, unlike AddTagItem.
_KELM_XML_TREEITEM* KELM_XmlParser_Base::FindTag(std::wstring name, unsigned int level, bool next) {
    if (reader == nullptr) {
        lastError = KELM_XML_ERR_NULL;
        return nullptr;
    }
    return reader->FindTag(std::move(name), level, next);
}

_KELM_XML_TREEITEM* KELM_XmlParser_Base::FindTag(std::wstring name, std::wstring attribute, unsigned int level,
                                                 bool next) {
    if (reader == nullptr) {
        lastError = KELM_XML_ERR_NULL;
        return nullptr;
    }
    return reader->FindTag(std::move(name), std::move(attribute), level, next);
}

int KELM_XmlParser_Base::GetTagAttrib(_KELM_XML_TREEITEM* item, int index, std::string& name, std::string& value) {
    if (reader == nullptr) return lastError = KELM_XML_ERR_NULL;
    return reader->GetTagAttrib(item, index, name, value);
}

// Building goes to the writer without a look at writeMode. AddTagItem does look, so writeMode must
// be set before a built element is added to the writer's tree.
_KELM_XML_TREEITEM* KELM_XmlParser_Base::BuildTag(std::wstring name, bool container, bool empty) {
    if (writer == nullptr) {
        lastError = KELM_XML_ERR_NULL;
        return nullptr;
    }
    return writer->BuildTag(std::move(name), container, empty);
}

int KELM_XmlParser_Base::AddTagValue(_KELM_XML_TREEITEM* item, std::wstring value) {
    if (writer == nullptr) return lastError = KELM_XML_ERR_NULL;
    return writer->AddTagValue(item, std::move(value));
}

int KELM_XmlParser_Base::AddTagAttrib(_KELM_XML_TREEITEM* item, std::wstring name, std::wstring value) {
    if (writer == nullptr) return lastError = KELM_XML_ERR_NULL;
    return writer->AddTagAttrib(item, std::move(name), std::move(value));
}

// Without a writer the text is dropped and lastError stays as it was.
void KELM_XmlParser_Base::SetComment(std::wstring text) {
    if (writer != nullptr) writer->SetComment(std::move(text));
}
