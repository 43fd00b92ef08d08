# The waits and reconnect limits of the controller procedures, seen through
# the engine clock, against the simulated reader on the USB stand-in, and
# the EEPROM-error check after the reset.
kelm_add_gtest(test_fw_waits LABELS fwupdate mends
  SOURCES fwProcedureWaitsTest.cpp
  LIBS kelm_fwengine kelm_simreader)
if(TARGET zkusb)
  add_dependencies(test_fw_waits zkusb)
endif()
