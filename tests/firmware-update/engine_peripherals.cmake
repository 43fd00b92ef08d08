# The barcode-engine, WLAN-module and peripheral update procedures against
# the simulated reader, with a real Kermit receiver behind the WLAN module.
kelm_add_gtest(test_fw_peripherals LABELS fwupdate
  SOURCES fwPeripheralProceduresTest.cpp ${PROJECT_SOURCE_DIR}/tests/support/simKermitLink.cpp
  LIBS kelm_fwengine kelm_simreader)
