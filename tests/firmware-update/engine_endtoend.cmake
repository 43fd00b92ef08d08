# Whole update runs through the module, heard by a listener on its delivery
# thread, against the simulated reader as each reader type over TCP, a
# pseudo-terminal and the USB stand-in, with update files that
# makeRunUpdateFile.py writes.
kelm_add_gtest(test_fw_endtoend LABELS fwupdate threads SOURCES fwEndToEndTest.cpp LIBS kelm_fwengine kelm_simreader)
target_compile_definitions(test_fw_endtoend PRIVATE
  KELM_TEST_PYTHON="/usr/bin/python3"
  KELM_FW_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
# The serial and USB connections reach the simulated reader through the
# stand-in device libraries.
foreach(_lib zkcom zkusb)
  if(TARGET ${_lib})
    add_dependencies(test_fw_endtoend ${_lib})
  endif()
endforeach()
