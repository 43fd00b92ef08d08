# The parameter container and the administration facade.
kelm_add_gtest(test_cfg_container LABELS cfgmodel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chBaseMetaTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configAdminTest.cpp
  LIBS kelm zkcommon)
