#include "IntCfgXml.h"

namespace KELM {
namespace Internal {

ConfigXml::ConfigXml() = default;

ConfigXml::~ConfigXml() = default;

int ConfigXml::serializeReaderConfigToFile(ReaderBase& reader, const std::string& fileName,
                                           const CustomXmlData& customData) {
    (void)reader;
    (void)fileName;
    (void)customData;
    return SetLastError(KELM_XML_ERR_OPEN);
}

int ConfigXml::deserializeReaderConfigFromFile(ReaderBase& reader, const std::string& fileName,
                                               CustomXmlData& customData) {
    (void)reader;
    (void)fileName;
    (void)customData;
    return SetLastError(KELM_XML_ERR_OPEN);
}

}  // namespace Internal
}  // namespace KELM
