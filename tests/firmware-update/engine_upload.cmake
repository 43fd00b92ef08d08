# The worker's image upload and internal-update waits (the packet progress
# reaches a listener on the delivery thread while the upload runs), and its
# installed versions, version reports and summary, against the simulated reader.
kelm_add_gtest(test_fw_upload LABELS fwupdate threads SOURCES fwUploadTest.cpp LIBS kelm_fwengine kelm_simreader)
kelm_add_gtest(test_fw_versions LABELS fwupdate SOURCES fwVersionReportsTest.cpp LIBS kelm_fwengine kelm_simreader)
