# The S-record and Intel HEX image decoders, against files made by objcopy
# and srec_cat at test time.
kelm_add_gtest(test_fw_decoders LABELS fwfiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/decodersToolsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/decodersRecordsTest.cpp LIBS kelm_fwformats)

# Intel HEX files with gaps and update files that cannot be read.
kelm_add_gtest(test_fw_file_faults LABELS fwfiles mends threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/intelHexGapsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/updateFilesRefusedTest.cpp
  LIBS kelm_fwformats)
