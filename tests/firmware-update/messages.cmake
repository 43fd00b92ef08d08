# The messages of the update engine and the texts of its result codes.
kelm_add_gtest(test_fw_messages LABELS fwupdate threads
  SOURCES fwMessagesTest.cpp fwMessengerThreadsTest.cpp fwErrorTextTest.cpp
  LIBS kelm_fwengine)
