# The messages of the update engine and the texts of its result codes.
kelm_add_gtest(test_fw_messages LABELS fwupdate threads
  SOURCES fwMessagesTest.cpp fwMessengerThreadsTest.cpp fwErrorTextTest.cpp
  LIBS kelm_fwengine)

# libkelm-service exports the message classes an application uses (the
# texts of the codes, the listener's table), and not the messenger.
add_test(NAME fw_service_exports_message_classes
  COMMAND sh -c "nm -DC --defined-only \"$0\" > \"$1\" && grep -q ' T KELM::FwUpdateErrorCode::toString' \"$1\" && grep -q 'vtable for KELM::IFwUpdateListener' \"$1\" && ! grep -v 'std::' \"$1\" | grep 'KELM::Internal::FwUpdateMessenger'"
    $<TARGET_FILE:kelm-service> ${CMAKE_CURRENT_BINARY_DIR}/fw_service_symbols.txt)
set_tests_properties(fw_service_exports_message_classes PROPERTIES LABELS fwupdate)
