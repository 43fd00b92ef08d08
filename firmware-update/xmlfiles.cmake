# The XML update-file layer: parser object, header, tag-tree readers over the
# XML document layer and over TinyXML, and the tag-tree writer.
target_sources(kelm_fwformats PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_Data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_Base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_Reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_Writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_KelmReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_KelmWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KELM_XmlParser_TinyReader.cpp)
target_include_directories(kelm_fwformats PRIVATE ${TINYXML_INCLUDE_DIR})
target_link_libraries(kelm_fwformats PUBLIC kelmxml ${TINYXML_LIBRARY})
