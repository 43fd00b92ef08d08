# The decoders of S-record and Intel HEX controller images.
target_sources(kelm_fwformats PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FwUpdateDecode.cpp)
