# The RF-controller update procedures against the simulated reader playing
# each reader family, over TCP, a pseudo-terminal and the USB stand-in.
kelm_add_gtest(test_fw_rfc LABELS fwupdate SOURCES fwRfcProceduresTest.cpp LIBS kelm_fwengine kelm_simreader)
# The serial and USB connections reach the simulated reader through the
# stand-in device libraries.
foreach(_lib zkcom zkusb)
  if(TARGET ${_lib})
    add_dependencies(test_fw_rfc ${_lib})
  endif()
endforeach()
