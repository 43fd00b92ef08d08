# The binary update container: its SHA-256, info text and file handler.
target_sources(kelm_fwformats PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SHA256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZkFwHash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZkFwUpdateInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZkFwUpdateFileHandler.cpp)
