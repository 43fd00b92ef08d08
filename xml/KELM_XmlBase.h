// XML document layer: a small element tree written as UTF-8 files, and a
// reader that finds single elements by name in a loaded document.
//
// Compiled into libkelm and libkelm-service; internal to each (not exported).
// Wide text is UTF-32 (one wchar_t per code point); files are UTF-8 without
// byte-order mark. No function of this layer throws: every failure is a
// result code (table below), most of them also kept as the last error.
#ifndef KELM_XML_BASE_H
#define KELM_XML_BASE_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZkFileSave;

// Result codes of the XML layer. -522 to -524 belong to the reader
// configuration file; the update-file classes add codes of their own.
constexpr int KELM_XML_OK = 0;
constexpr int KELM_XML_ERR_NOT_XML = -500;          // no "<?xml" in the first 16 bytes, or declaration incomplete
constexpr int KELM_XML_ERR_NO_ARVO = -501;          // no "<ARVO>" root start tag in the file
constexpr int KELM_XML_ERR_NOT_FOUND = -503;        // element not found, or it has no end
constexpr int KELM_XML_ERR_MALFORMED = -504;        // start tag of the element is malformed
constexpr int KELM_XML_ERR_EMPTY_VALUE = -505;      // the element has no value
constexpr int KELM_XML_ERR_ATTRIBUTE = -506;        // attribute index out of range, or no element carries the attribute
constexpr int KELM_XML_ERR_DOC_VERSION = -507;      // configuration file: "document-version" is not "1.0"
constexpr int KELM_XML_ERR_DOC_TYPE = -509;         // configuration file: "document-type" is not the configuration file's
constexpr int KELM_XML_ERR_NULL = -512;             // null element, missing or unusable argument, or no open file
constexpr int KELM_XML_ERR_LENGTH = -513;           // text longer than 256 characters or than the caller's buffer
constexpr int KELM_XML_ERR_OPEN = -514;             // the file cannot be opened
constexpr int KELM_XML_ERR_READ = -515;             // positioning in or reading the file failed
constexpr int KELM_XML_ERR_CHARACTER = -516;        // text is not valid UTF-8 or holds a character XML cannot carry
constexpr int KELM_XML_ERR_WRITE = -518;            // writing the document failed or there was nothing to write
constexpr int KELM_XML_ERR_NAME = -519;             // empty, invalid or repeated name, or a second root element
constexpr int KELM_XML_ERR_NO_TEXT = -520;          // the document text is empty
constexpr int KELM_XML_ERR_LEVEL = -521;            // nesting level above 14 in the search by level
constexpr int KELM_XML_ERR_NO_READER_TYPE = -522;   // configuration file: "reader-type" missing
constexpr int KELM_XML_ERR_READER_TYPE = -523;      // configuration file of another type than the connected reader
constexpr int KELM_XML_ERR_CONFIG_DATA = -524;      // configuration file: page block or page element unusable

// Longest text (in characters) the narrow getters hand out.
constexpr std::size_t KELM_XML_MAX_NARROW_TEXT = 256;
// Largest file ReadDoc loads.
constexpr std::size_t KELM_XML_MAX_DOCUMENT_BYTES = 32u * 1024u * 1024u;
// Deepest level of the search by level.
constexpr unsigned int KELM_XML_MAX_LEVEL = 14;

struct _KELM_XML_ATTRIBUTE {
    std::wstring sAttribName;
    std::wstring sAttribValue;
};

// One element. It owns its attributes and children: deleting an element
// deletes its subtree. Null entries in aTagItems are skipped by every walk.
struct _KELM_XML_TREEITEM {
    std::wstring sTagName;
    std::wstring sTagValue;                          // unescaped text
    std::vector<_KELM_XML_ATTRIBUTE*> aTagAttribs;   // in insertion / document order
    std::vector<_KELM_XML_TREEITEM*> aTagItems;      // children in order
    bool bContainer = false;                         // start tag followed by a line feed
    bool bEmpty = false;                             // written as "<name/>" when it has no children

    _KELM_XML_TREEITEM() = default;
    ~_KELM_XML_TREEITEM();
    _KELM_XML_TREEITEM(const _KELM_XML_TREEITEM&) = delete;
    _KELM_XML_TREEITEM& operator=(const _KELM_XML_TREEITEM&) = delete;
};

// Strict UTF-8 conversion: code points up to U+10FFFF, no surrogates, no
// overlong forms, no truncated sequence; a byte-order mark is neither written
// nor skipped. Both return 0, or KELM_XML_ERR_CHARACTER with out emptied.
class ZkWStringConvert {
public:
    static int stringToWstring(const std::string& utf8, std::wstring& out);
    static int wstringToString(const std::wstring& text, std::string& out);
    // For texts that are shown, never read back: every byte that is not part
    // of a valid UTF-8 sequence, and every character an XML document cannot
    // carry (control characters other than tab, line feed and carriage
    // return), becomes U+FFFD, so the result can always be written.
    static std::wstring toXmlTextReplacing(const std::string& bytes);
};

class KELM_XMLBase {
public:
    KELM_XMLBase();
    virtual ~KELM_XMLBase();
    KELM_XMLBase(const KELM_XMLBase&) = delete;
    KELM_XMLBase& operator=(const KELM_XMLBase&) = delete;

    // Text of a result code of this layer (a fixed text for unknown codes).
    static const char* GetErrorText(int code);
    // The same, but null for a code that has no text of its own.
    static const char* FindErrorText(int code);

    int SetLastError(int code);
    int GetLastError() const;

    // Files and text.
    // Mode "r" opens the file for reading. Mode "w" prepares a new document
    // (declaration, and the header comment when withComment is set) and the
    // save of the file the name leads to, symbolic links followed (a link
    // may lead to a file still to be made); WriteDoc saves it whole, so the
    // old file stays until a write has fully succeeded (see ZkFileSave).
    // A target that exists and is not a regular file (a device, a FIFO) is
    // written directly. A handle still open from an earlier call is closed
    // first.
    int OpenDoc(const char* fileName, const char* mode, bool withComment);
    // Permission bits a file that OpenDoc("w") newly creates gets from the
    // start (the process umask applies); 0666 unless set. A file that exists
    // keeps its own bits.
    void SetCreateMode(unsigned int mode) { m_uCreateMode = mode & 07777u; }
    unsigned int GetCreateMode() const { return m_uCreateMode; }
    // Closes the file; an unwritten temporary file is removed. Returns 0 and
    // leaves the last error unchanged.
    int CloseDoc();
    // Replaces the document text (the tree is not touched) and resets the
    // search positions.
    int LoadStream(const std::wstring& text);
    // Writes declaration and tree to the file opened with "w". The document
    // text and the tree are consumed whether or not the write succeeds.
    int WriteDoc();
    // The tree serialised without declaration; consumes the tree. The last
    // error tells whether every text could be written as XML.
    std::wstring WriteStream();
    // Appends one element with its subtree to the document text.
    int WriteTagStream(_KELM_XML_TREEITEM* item);

    // Tree building. Names must be XML names without a colon.
    _KELM_XML_TREEITEM* BuildTag(const std::wstring& name, bool container, bool empty);
    int AddTagItem(_KELM_XML_TREEITEM* parent, _KELM_XML_TREEITEM* item);
    int AddTagValue(_KELM_XML_TREEITEM* item, const std::wstring& value);
    int AddTagAttrib(_KELM_XML_TREEITEM* item, const std::wstring& name, const std::wstring& value);
    int GetTagAttribCount(_KELM_XML_TREEITEM* item);
    int GetTagAttrib(_KELM_XML_TREEITEM* item, int index, std::wstring& name, std::wstring& value);
    int DeleteTagItem(_KELM_XML_TREEITEM* item);
    void DeleteXmlTree();

    // Reading.
    int ReadDoc();
    int ReadXmlHeader(const char* header);

    // Window search: the first element of that name in document order.
    // No flag: the whole document. bInWindow: inside the saved window.
    // bSaveWindow: the element found becomes the saved window. bNext: the
    // saved start first moves past the saved element's start text.
    _KELM_XML_TREEITEM* FindTag(const std::wstring& sTagName, bool bInWindow, bool bSaveWindow, bool bNext);
    // First element of the name that carries the attribute (and value).
    _KELM_XML_TREEITEM* FindTag(const std::wstring& sTagName, const std::wstring& sAttribName, bool bInWindow,
                                bool bSaveWindow);
    _KELM_XML_TREEITEM* FindTag(const std::wstring& sTagName, const std::wstring& sAttribName,
                                const std::wstring& sAttribValue, bool bInWindow, bool bSaveWindow);
    // Level search: a child of that name of the element last found one level
    // up (level 0: a top-level element; resets every level). bNext continues
    // behind the element last found at the same level.
    _KELM_XML_TREEITEM* FindTag(const std::wstring& sTagName, unsigned int uiLevel, bool bNext);
    _KELM_XML_TREEITEM* FindTag(const std::wstring& sTagName, const std::wstring& sAttribName, unsigned int uiLevel,
                                bool bNext);
    // A literal attribute name would otherwise convert to bool and pick the
    // plain window search; these forward it as text. FindTag(n, L"x", 1, true)
    // is ambiguous on purpose: write 1u for a level.
    _KELM_XML_TREEITEM* FindTag(const std::wstring& sTagName, const wchar_t* sAttribName, bool bInWindow,
                                bool bSaveWindow);
    _KELM_XML_TREEITEM* FindTag(const std::wstring& sTagName, const wchar_t* sAttribName, unsigned int uiLevel,
                                bool bNext);

    // The content of the saved window (the element last found with
    // bSaveWindow) in one pass over it: visit gets each direct child element
    // in document order, built as a search builds it, or null for content
    // that is no readable element (text other than blanks, markup that
    // cannot be read, a child without its end tag). Comments and processing
    // instructions are passed over. A visit result other than 0 ends the
    // walk with that result; else 0. -520 without text, -503 without window.
    int WalkWindow(const std::function<int(std::unique_ptr<_KELM_XML_TREEITEM>)>& visit);

    // Value and attribute as UTF-8, at most 256 characters each.
    int GetTagValue(_KELM_XML_TREEITEM* item, std::string& value);
    int GetTagAttrib(_KELM_XML_TREEITEM* item, int index, std::string& name, std::string& value);

    // Probes of the open file.
    int IsXmlDoc();
    int HasARVOTag();
    int HasRootTag(const char* name);

    // Document type and version from "file-header" of the file. The texts are
    // copied as UTF-8 with a terminating zero; a buffer must hold the whole
    // text (at most 4 * 256 + 1 bytes are needed), else -513 and "".
    int QueryDocType(const char* fileName, char* docType, std::size_t docTypeSize, char* docVersion,
                     std::size_t docVersionSize);
    // As above with the root element's name (UTF-8); an empty name accepts
    // any root.
    int QueryDocType(const char* fileName, const char* rootName, char* docType, std::size_t docTypeSize,
                     char* docVersion, std::size_t docVersionSize);

protected:
    int m_iLastError = 0;
    std::wstring m_sDocText;        // serialised or loaded document
    std::wstring m_sHeaderComment;  // appended verbatim after the declaration by OpenDoc("w", true)
    std::vector<_KELM_XML_TREEITEM*> m_aRootItems;
    std::wstring m_sXmlVersion;
    std::wstring m_sEncoding;
    std::wstring m_sStandalone;
    std::wstring m_sDocType;
    std::wstring m_sDocVersion;

private:
    struct Found;
    struct Level {
        bool valid = false;
        std::size_t contentStart = 0;  // behind the start tag
        std::size_t end = 0;           // "<" of the closing tag, or "/" of "/>"
        std::size_t after = 0;         // behind the element
    };

    void resetSearch();
    void closeFile();
    int hasStartTag(const std::string& name, int notFound);
    int queryDocType(const char* fileName, const char* rootName, bool checkArvo, char* docType,
                     std::size_t docTypeSize, char* docVersion, std::size_t docVersionSize);
    _KELM_XML_TREEITEM* windowSearch(const std::wstring& name, const std::wstring* attribName,
                                     const std::wstring* attribValue, bool bInWindow, bool bSaveWindow, bool bNext);
    _KELM_XML_TREEITEM* levelSearch(const std::wstring& name, const std::wstring* attribName, unsigned int level,
                                    bool bNext);
    int serialise(const std::vector<_KELM_XML_TREEITEM*>& items, std::wstring& out) const;

    // Open file: a read stream, or the write target.
    std::FILE* m_pReadFile = nullptr;
    int m_iWriteFd = -1;                 // a device or FIFO written directly
    std::unique_ptr<ZkFileSave> m_pSave;  // the save of a file, until written
    bool m_bWriteOpen = false;           // opened with "w" (until CloseDoc)
    unsigned int m_uCreateMode = 0666;  // mode of a newly created file

    // Saved window of the window search.
    std::size_t m_uWinStart = 0;
    std::size_t m_uWinEnd = 0;
    std::size_t m_uWinTagLen = 0;
    // Element last found at each level of the level search.
    Level m_aLevels[KELM_XML_MAX_LEVEL + 1];
};

#endif
