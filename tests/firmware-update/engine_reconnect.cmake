# The worker's reconnects after the reader restarted, over TCP in both
# request modes, a pseudo-terminal, the USB and the Bluetooth LE stand-ins,
# each against a reboot of the simulated reader.
kelm_add_gtest(test_fw_reconnect LABELS fwupdate
  SOURCES fwReconnectTest.cpp
  LIBS kelm_fwengine kelm_simreader)
# The serial, USB and Bluetooth LE reconnects reach the simulated reader
# through the stand-in device libraries.
foreach(_lib zkcom zkusb zkble)
  if(TARGET ${_lib})
    add_dependencies(test_fw_reconnect ${_lib})
  endif()
endforeach()
