# The Kermit packets (with real receivers on pseudo-terminals) and the
# barcode-engine firmware file walker.
kelm_add_gtest(test_fw_kermit LABELS fwupdate
  SOURCES kermitPacketsTest.cpp kermitReceiverTest.cpp
  LIBS kelm_fwformats)
kelm_add_gtest(test_fw_zebra_file LABELS fwupdate
  SOURCES zebraFwFileTest.cpp
  LIBS kelm_fwformats)
