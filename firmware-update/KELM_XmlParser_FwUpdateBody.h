// The body of firmware XML update files, shared by the version 1 and the
// version 2 file classes: the two reading paths, the file checksum, the
// writer and the comment block. The two versions differ only in the root
// name, the document version test and the reader element.
#ifndef KELM_XMLPARSER_FWUPDATEBODY_H
#define KELM_XMLPARSER_FWUPDATEBODY_H

#include <cstdint>
#include <string>

#include "KELM_XmlParser_Base.h"

namespace kelm_fwbody {

// Which of the two file versions a call reads or writes.
enum class Version { V1, V2 };

struct Texts {
    const std::string& path;
    const std::string& vendor;
    const std::string& rootName;
    const std::string& checksumKey;
};

// The read over the element tree. streamLoaded: the document text is
// already loaded, the file is not opened.
int readFull(KELM_XmlParser_Base& parser, Version version, bool streamLoaded, const Texts& texts);
// The line scan that drops comments and image lines, then the read over
// the element tree through the parser's virtual SerializeIn. streamLoaded
// is set for the time of that nested read.
int readWithoutData(KELM_XmlParser_Base& parser, Version version, bool& streamLoaded, const Texts& texts);
uint32_t checksum(const KELM_XmlParser_Base& parser, Version version);
int write(KELM_XmlParser_Base& parser, Version version, const Texts& texts);
// The comment block after the XML declaration.
std::wstring commentBlock(const std::wstring& comment);

}  // namespace kelm_fwbody

#endif
