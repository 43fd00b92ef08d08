# The ASCII configuration set and the category sets.
kelm_add_gtest(test_cfg_ascii LABELS cfgmodel
  SOURCES configSetAsciiTest.cpp
  LIBS kelm zkcommon)
