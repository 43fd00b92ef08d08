# The update worker's handling of the reader, against the simulated reader.
kelm_add_gtest(test_fw_readerstate LABELS fwupdate SOURCES fwReaderStateTest.cpp LIBS kelm_fwengine kelm_simreader)
