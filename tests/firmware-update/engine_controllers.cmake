# The boot-loader, FPGA, ACC and generic controller procedures, against the
# simulated reader playing each reader type, with its reboots after resets.
kelm_add_gtest(test_fw_controllers LABELS fwupdate
  SOURCES fwControllerProceduresTest.cpp
  LIBS kelm_fwengine kelm_simreader)
