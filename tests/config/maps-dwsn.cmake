# Access-ID maps of the H17, ZULA, DW and SNK/SNQ readers: the builders
# against their layouts and descriptions, and parameters by name against
# the simulated reader as each of their reader types.
target_sources(test_maps PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mapsDwSnTest.cpp)
kelm_add_gtest(test_maps_dwsn_reader LABELS maps
  SOURCES
    mapsDwSnReaderTest.cpp
  LIBS kelm zkcommon quirn kelm_simreader kelmaccessmaps)
