// The application's own items of a reader configuration file: program name,
// program version and a comment, narrow UTF-8 texts, written into the file
// header and read back from it.
#ifndef KELM_CUSTOM_XML_DATA_H
#define KELM_CUSTOM_XML_DATA_H

#include <string>

#include "kelmExport.h"

namespace KELM {

class KELM_API CustomXmlData {
public:
    CustomXmlData();  // all three texts empty

    std::string appName;
    std::string appVersion;
    std::string comment;
};

}  // namespace KELM

#endif
