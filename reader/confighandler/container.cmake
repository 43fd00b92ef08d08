# The parameter container and the administration facade with its files.
list(APPEND _kelm_confighandler_sources
  ${CMAKE_CURRENT_LIST_DIR}/ChBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigAdmin.cpp)
install(FILES
  ${CMAKE_CURRENT_LIST_DIR}/ChBase.h
  ${CMAKE_CURRENT_LIST_DIR}/ConfigAdmin.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelm)
