# The binary configuration set, memory locations and page sets.
list(APPEND _kelm_confighandler_sources ${CMAKE_CURRENT_LIST_DIR}/ConfigSetBinary.cpp)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/ConfigSetBinary.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelm)
