# The command layer of the update engine, against the simulated reader.
kelm_add_gtest(test_fw_commands LABELS fwupdate SOURCES fwCommandsTest.cpp LIBS kelm_fwengine kelm_simreader)
