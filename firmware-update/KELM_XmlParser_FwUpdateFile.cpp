/*
 * Ties the shared update-file body to version 1: each public call bundles its four texts into a
 * Texts and passes this object along, so what is read or written lives in the members of the
 * parser base. Texts holds only references, so the strings must outlive the call. The read with a
 * data flag goes straight to the full read or takes the line scan first, which comes back through
 * the virtual SerializeIn.
 */
#include "KELM_XmlParser_FwUpdateFile.h"

#include "KELM_XmlParser_FwUpdateBody.h"

using kelm_fwbody::Texts;
using kelm_fwbody::Version;

KELM_XmlParser_FwUpdateFile::KELM_XmlParser_FwUpdateFile() : KELM_XmlParser_Base(KELM_XML_DOC_VERSION_1, KELM_XML_READER_KELM, 0) {
    // Until the owner says otherwise, files are read as this library does.
    toolVersion = 0x0A01;
    SetComment(std::wstring());
}

KELM_XmlParser_FwUpdateFile::~KELM_XmlParser_FwUpdateFile() { clearData(); }

int KELM_XmlParser_FwUpdateFile::SerializeIn(const std::string& path, const std::string& vendor,
                                        const std::string& rootName, const std::string& checksumKey) {
    return kelm_fwbody::readFull(*this, Version::V1, streamLoaded, Texts{path, vendor, rootName, checksumKey});
}

int KELM_XmlParser_FwUpdateFile::SerializeIn(const std::string& path, const std::string& vendor,
                                        const std::string& rootName, const std::string& checksumKey, bool data) {
    withData = data;
    if (data) {
        // Left set, the flag would make readFull use text loaded earlier and not open path.
        streamLoaded = false;
        return SerializeIn(path, vendor, rootName, checksumKey);
    }
    return kelm_fwbody::readWithoutData(*this, Version::V1, streamLoaded,
                                        Texts{path, vendor, rootName, checksumKey});
}

int KELM_XmlParser_FwUpdateFile::SerializeOut(const std::string& path, const std::string& vendor,
                                         const std::string& rootName, const std::string& checksumKey) {
    return kelm_fwbody::write(*this, Version::V1, Texts{path, vendor, rootName, checksumKey});
}

uint32_t KELM_XmlParser_FwUpdateFile::CalcChecksum() { return kelm_fwbody::checksum(*this, Version::V1); }

void KELM_XmlParser_FwUpdateFile::SetComment(const std::wstring& comment) {
    try {
        // The base name is needed here; a plain SetComment would call this method again without
        // end.
        KELM_XmlParser_Base::SetComment(kelm_fwbody::commentBlock(comment));
    } catch (...) {
        // Without memory for the block the file is written without it.
        KELM_XmlParser_Base::SetComment(std::wstring());
    }
}
