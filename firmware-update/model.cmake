# The update-file model: loads an XML update file or an update container
# into one requirement, its controller entries and their images.
target_sources(kelm_fwformats PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FwUpdateFile.cpp)
