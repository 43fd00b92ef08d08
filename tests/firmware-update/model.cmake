# The update-file model over containers and XML files written by the Python
# scripts of this folder.
kelm_add_gtest(test_fw_model LABELS fwfiles
  SOURCES modelContainerTest.cpp modelXmlTest.cpp
  LIBS kelm_fwformats)
target_compile_definitions(test_fw_model PRIVATE
  KELM_TEST_PYTHON="/usr/bin/python3"
  KELM_FW_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
kelm_label_cases(test_fw_model "^FwModelContainer\\.ValueThatDoesNotReadWholeMakesTheFileDamaged$" fwfiles values)
