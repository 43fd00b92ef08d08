#include "KELM_XmlParser_FwUpdateFile.h"

KELM_XmlParser_FwUpdateFile::KELM_XmlParser_FwUpdateFile() : KELM_XmlParser_Base(KELM_XML_DOC_VERSION_1, KELM_XML_READER_KELM, 0)
{
    SetComment(std::wstring());
}

KELM_XmlParser_FwUpdateFile::~KELM_XmlParser_FwUpdateFile() { clearData(); }

int KELM_XmlParser_FwUpdateFile::SerializeIn(const std::string&, const std::string&, const std::string&,
                                        const std::string&)
{
    return lastError = KELM_XML_ERR_NULL;
}

int KELM_XmlParser_FwUpdateFile::SerializeIn(const std::string&, const std::string&, const std::string&,
                                        const std::string&, bool)
{
    return lastError = KELM_XML_ERR_NULL;
}

int KELM_XmlParser_FwUpdateFile::SerializeOut(const std::string&, const std::string&, const std::string&,
                                         const std::string&)
{
    return lastError = KELM_XML_ERR_NULL;
}

uint32_t KELM_XmlParser_FwUpdateFile::CalcChecksum() { return KELM_XML_CHECKSUM_START; }

void KELM_XmlParser_FwUpdateFile::SetComment(const std::wstring& comment) { KELM_XmlParser_Base::SetComment(comment); }
