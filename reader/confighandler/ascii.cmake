# The ASCII configuration set and the category sets.
list(APPEND _kelm_confighandler_sources ${CMAKE_CURRENT_LIST_DIR}/ConfigSetAscii.cpp)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/ConfigSetAscii.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelm)
