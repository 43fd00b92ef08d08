# The meta description text and the parameter base.
kelm_add_gtest(test_cfgmeta LABELS cfgmodel
  SOURCES
    configMetaTest.cpp
    configParamTest.cpp
  LIBS kelm zkcommon)
