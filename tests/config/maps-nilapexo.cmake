# Access-ID maps of the Bluetooth LE readers (types 398 and 654) and of the
# UHF module (type 50): the maps against their layouts and descriptions,
target_sources(test_maps PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mapsNilaPexoTest.cpp)

# Parameters by name against the simulated reader as each of these types.
kelm_add_gtest(test_maps_nilapexo_reader LABELS maps
  SOURCES
    mapsNilaPexoReaderTest.cpp
  LIBS kelm zkcommon quirn kelm_simreader)
