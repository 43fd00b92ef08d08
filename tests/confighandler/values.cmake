# Unsigned numbers in texts given with a minus sign, from the application
# and from set files.
kelm_add_gtest(test_cfg_values LABELS cfgmodel values
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/configValuesTest.cpp
  LIBS kelm zkcommon)
