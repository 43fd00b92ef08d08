# The boolean, unsigned, ASCII-string and IP-address parameters.
kelm_add_gtest(test_cfg_params1 LABELS cfgmodel
  SOURCES configParams1Test.cpp
  LIBS kelm zkcommon)
