# Plug-ins, listeners and discovery managers over the device libraries, driven
# directly against the stand-in device libraries. Included from
# tests/communication/CMakeLists.txt.

kelm_add_gtest(test_devices LABELS communication
  SOURCES devices/devicesTest.cpp
  LIBS quirndevices)
target_compile_definitions(test_devices PRIVATE KELM_TEST_LIB_DIR="${KELM_LIB_DIR}")
add_dependencies(test_devices zkcom zkusb zkble zkudp zkgadget)

# The dynamic loader reads LD_LIBRARY_PATH once, when a process starts, so the
# run without any device library is its own test process. The NoDeviceLibraries
# tests skip unless QUIRN_DEVICES_SCENARIO says they are in it.
set(_devices_empty_lib_dir ${CMAKE_CURRENT_BINARY_DIR}/devices-empty-lib)
file(MAKE_DIRECTORY ${_devices_empty_lib_dir})
add_test(NAME devices.no_device_libraries
  COMMAND test_devices --gtest_filter=NoDeviceLibraries.*)
set_tests_properties(devices.no_device_libraries PROPERTIES LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${_devices_empty_lib_dir};QUIRN_DEVICES_SCENARIO=no-libraries")
