# The verify run and its result texts against the simulated reader, with
# update files that makeVerifyFiles.py writes; the delivery thread takes the
# messages of one run.
kelm_add_gtest(test_fw_verify LABELS fwupdate threads SOURCES fwVerifyTest.cpp LIBS kelm_fwengine kelm_simreader)
target_compile_definitions(test_fw_verify PRIVATE KELM_TEST_PYTHON="/usr/bin/python3"
  KELM_FW_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
