# The update module and its worker: the operations, their thread and
# messages, the update log and the result texts, against the simulated reader.
kelm_regex_sources(fwUpdateLogTest.cpp)
kelm_add_gtest(test_fw_module LABELS fwupdate threads
  SOURCES fwModuleTest.cpp fwUpdateLogTest.cpp
  LIBS kelm_fwengine kelm_simreader)

# libkelm-service exports the module an application uses, and not its worker.
add_test(NAME fw_service_exports_module
  COMMAND sh -c "nm -DC --defined-only \"$0\" > \"$1\" && grep -q ' T KELM::FwUpdateModule::startUpdate' \"$1\" && ! grep -v 'std::' \"$1\" | grep 'KELM::Internal::FwUpdateThread'"
    $<TARGET_FILE:kelm-service> ${CMAKE_CURRENT_BINARY_DIR}/fw_service_module_symbols.txt)
set_tests_properties(fw_service_exports_module PROPERTIES LABELS fwupdate)
