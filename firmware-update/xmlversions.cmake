# The bodies of XML update files, version 1 and version 2.
target_sources(kelm_fwformats PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_FwUpdateFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_FwUpdateFileV2.cpp)
target_sources(kelm_fwformats PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_FwUpdateBody.cpp)
