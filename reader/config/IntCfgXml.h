// The reader configuration file: the reader's identity, the application's
// items, the reader information report and the valid pages of both
// configuration images as an XML document. The reader core creates one
// object per save or load; no reader command is sent by either.
#ifndef KELM_INT_CFG_XML_H
#define KELM_INT_CFG_XML_H

#include <string>

#include "KELM_XmlBase.h"
#include "KelmCustomXmlData.h"

// The reader configuration file's own codes of the XML layer.
constexpr int KELM_XML_ERR_NO_READER_TYPE = -522;    // "reader-type" missing
constexpr int KELM_XML_ERR_READER_TYPE = -523;       // file of another type than the connected reader
constexpr int KELM_XML_ERR_CONFIG_DATA = -524;       // page block or page element unusable
constexpr int KELM_XML_ERR_DOC_VERSION = -507;       // "document-version" is not "1.0"
constexpr int KELM_XML_ERR_DOC_TYPE = -509;          // "document-type" is not the configuration file's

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
