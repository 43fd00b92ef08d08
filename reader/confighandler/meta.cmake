# The meta description text and the parameter base.
list(APPEND _kelm_confighandler_sources
  ${CMAKE_CURRENT_LIST_DIR}/ConfigMeta.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigParam.cpp)
install(FILES
  ${CMAKE_CURRENT_LIST_DIR}/ConfigMeta.h
  ${CMAKE_CURRENT_LIST_DIR}/ConfigParam.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelm)
