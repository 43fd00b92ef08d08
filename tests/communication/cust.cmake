# Customer transport plug-in: two test customer libraries, loaded at run time
# by the plug-in from their full paths, and the test program that drives the
# plug-in against a socket peer.
#
#   libtestcust.so          the complete library
#   libtestcust_missing.so  the same source without QUIRN_PLI_GetPortParameter
foreach(custLib IN ITEMS testcust testcust_missing)
  add_library(${custLib} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/custlib/testCustLib.c)
  target_include_directories(${custLib} PRIVATE
    ${PROJECT_SOURCE_DIR}/communication ${CMAKE_CURRENT_SOURCE_DIR}/custlib)
  target_link_libraries(${custLib} PRIVATE Threads::Threads)
  set_target_properties(${custLib} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${KELM_LIB_DIR}
    C_STANDARD 11
    C_STANDARD_REQUIRED ON)
endforeach()
target_compile_definitions(testcust_missing PRIVATE TESTCUST_WITHOUT_GET_PORT_PARAMETER)

kelm_add_gtest(test_cust_plugin LABELS communication
  SOURCES custPluginTest.cpp
  LIBS quirncore)
target_include_directories(test_cust_plugin PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/custlib)
target_link_libraries(test_cust_plugin PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(test_cust_plugin PRIVATE
  TESTCUST_LIB="$<TARGET_FILE:testcust>"
  TESTCUST_MISSING_LIB="$<TARGET_FILE:testcust_missing>")
add_dependencies(test_cust_plugin testcust testcust_missing)
