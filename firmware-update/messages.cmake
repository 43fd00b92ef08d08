# The messages of the update engine: the message record and the listener
# (public), the queue with its delivery thread, and the texts of the result
# codes (the engine's own public, the choice by range internal).
target_sources(kelm_fwengine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IFwUpdateListener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateErrorCode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateResult.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateMessenger.cpp)
install(FILES
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateMessage.h
  ${CMAKE_CURRENT_LIST_DIR}/IFwUpdateListener.h
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateErrorCode.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelm)
