# The binary update container. The outside references are sha256sum and a
# Python script (struct, hashlib) that writes containers from the layout.
kelm_add_gtest(test_fw_container LABELS fwfiles
  SOURCES sha256Test.cpp infoTextTest.cpp containerFileTest.cpp peakAllocation.cpp
  LIBS kelm_fwformats)
target_compile_definitions(test_fw_container PRIVATE
  KELM_TEST_PYTHON="/usr/bin/python3"
  KELM_FW_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
kelm_label_cases(test_fw_container "^(FwUpdateHeader\\.(ListsOfRevisionsAndAssemblies|BadNumbersKeepTheirDefaultsAndNameTheirKey)|FwContainerFile\\.TextTheInfoCannotCarryIsRefusedBeforeTheFileIsTouched)$"
  fwfiles values)
