# Access-ID maps of the BV, BVT and ZULAT770i readers: the maps themselves
# in test_maps, and parameters by name against the simulated reader.
target_sources(test_maps PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mapsBvTest.cpp)
kelm_add_gtest(test_maps_bv_reader LABELS maps
  SOURCES
    mapsBvReaderTest.cpp
  LIBS kelm zkcommon quirn kelm_simreader)
