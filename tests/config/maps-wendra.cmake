# Access-ID maps of the wearable readers (types 140, 396 and 652): the maps
# against what their memory layout states, and parameters by name against the
# simulated reader.
target_sources(test_maps PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mapsWendraTest.cpp)
kelm_add_gtest(test_maps_wendra_reader LABELS maps
  SOURCES
    mapsWendraReaderTest.cpp
  LIBS kelm zkcommon quirn kelm_simreader)
