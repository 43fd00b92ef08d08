# The update run and its dispatch against the simulated reader, over XML
# update files that makeRunUpdateFile.py writes.
kelm_add_gtest(test_fw_run LABELS fwupdate SOURCES fwRunTest.cpp LIBS kelm_fwengine kelm_simreader)
target_compile_definitions(test_fw_run PRIVATE
  KELM_TEST_PYTHON="/usr/bin/python3"
  KELM_FW_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
