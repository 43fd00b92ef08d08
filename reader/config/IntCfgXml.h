// The reader configuration file: the reader's identity, the application's
// items, the reader information report and the valid pages of both
// configuration images as an XML document. The reader core creates one
// object per save or load; no reader command is sent by either.
#ifndef KELM_INT_CFG_XML_H
#define KELM_INT_CFG_XML_H

#include <string>

#include "KELM_XmlBase.h"
#include "KelmCustomXmlData.h"

namespace KELM {
namespace Internal {

class ReaderBase;
class ConfigMemory;

class ConfigXml : public KELM_XMLBase {
public:
    ConfigXml();
    ~ConfigXml() override;

    // 0 or a negative code of the XML layer. The caller holds the reader's
    // configuration lock for a save; a load takes it itself around the
    // images, since taking over the file's reader type takes it as well.
    int serializeReaderConfigToFile(ReaderBase& reader, const std::string& fileName,
                                    const CustomXmlData& customData);
    int deserializeReaderConfigFromFile(ReaderBase& reader, const std::string& fileName,
                                        CustomXmlData& customData);

    int serializeDataArray(const ConfigMemory& image, _KELM_XML_TREEITEM* parent, const std::wstring& name);
    int deserializeDataArray(ConfigMemory& image, _KELM_XML_TREEITEM* parent, const std::wstring& name);
};

}  // namespace Internal
}  // namespace KELM

#endif
