// The reader configuration file: the reader's identity, the application's
// items, the reader information report and the valid pages of both
// configuration images as an XML document. The reader core creates one
// object per save or load.
//
// Saving and loading are not part of this build yet: both report that no
// file could be opened, and touch neither the reader nor the file.
#ifndef KELM_INT_CFG_XML_H
#define KELM_INT_CFG_XML_H

#include <string>

#include "KELM_XmlBase.h"
#include "KelmCustomXmlData.h"

namespace KELM {
namespace Internal {

class ReaderBase;

class ConfigXml : public KELM_XMLBase {
public:
    ConfigXml();
    ~ConfigXml() override;

    // 0 or a negative code of the XML layer.
    int serializeReaderConfigToFile(ReaderBase& reader, const std::string& fileName,
                                    const CustomXmlData& customData);
    int deserializeReaderConfigFromFile(ReaderBase& reader, const std::string& fileName,
                                        CustomXmlData& customData);
};

}  // namespace Internal
}  // namespace KELM

#endif
