# The parameter container and the administration facade.
kelm_add_gtest(test_cfg_container LABELS cfgmodel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chBaseMetaTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configAdminTest.cpp
  LIBS kelm zkcommon)

# Meta and set files that cannot be loaded (a FIFO is waited on by a thread
# of the test, which frees it should a load block).
kelm_add_gtest(test_cfg_files LABELS cfgmodel mends threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/configFilesTest.cpp
  LIBS kelm zkcommon)

# Saved texts load back the same, or the save fails: set values, meta texts,
# files cut inside an entry, a save through a link, a save stopped by a full
# disk.
kelm_add_gtest(test_cfg_roundtrip LABELS cfgmodel files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/configRoundTripTest.cpp
  LIBS kelm zkcommon)
