# Plug-ins, listeners and discovery managers over the device libraries, driven
# directly against the stand-in device libraries. Included from
# tests/communication/CMakeLists.txt.

kelm_add_gtest(test_devices LABELS communication threads
  SOURCES devices/devicesTest.cpp devices/serialTest.cpp devices/usbTest.cpp devices/bluetoothTest.cpp
          devices/gadgetTest.cpp
  LIBS quirndevices kelm_simreader)
target_compile_definitions(test_devices PRIVATE KELM_TEST_LIB_DIR="${KELM_LIB_DIR}")
target_link_libraries(test_devices PRIVATE ${CMAKE_DL_LIBS})
# End-to-end cases drive the exported functions against the simulated reader.
# They are compiled in rather than linked from libquirn.so: a build-tree
# run path would let the loaders find the stand-ins in every scenario.
target_sources(test_devices PRIVATE ${PROJECT_SOURCE_DIR}/communication/quirn.cpp)
target_link_libraries(test_devices PRIVATE kelm_simreader)
add_dependencies(test_devices zkcom zkusb zkble zkudp zkgadget zkcom_missing_one)

# A USB library that lacks one entry point, as the only libzkusb.so on the
# search path of its own test process.
add_dependencies(test_devices zkusb_missing_one)
add_test(NAME devices.usb_missing_entry_point
  COMMAND test_devices --gtest_filter=UsbMissingEntryPoint.*)
set_tests_properties(devices.usb_missing_entry_point PROPERTIES LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-usb-missing-one;QUIRN_DEVICES_SCENARIO=usb-missing-entry-point")

# The dynamic loader reads LD_LIBRARY_PATH once, when a process starts, so the
# run without any device library is its own test process. The NoDeviceLibraries
# tests skip unless QUIRN_DEVICES_SCENARIO says they are in it.
set(_devices_empty_lib_dir ${CMAKE_CURRENT_BINARY_DIR}/devices-empty-lib)
file(MAKE_DIRECTORY ${_devices_empty_lib_dir})
add_test(NAME devices.no_device_libraries
  COMMAND test_devices --gtest_filter=NoDeviceLibraries.*)
set_tests_properties(devices.no_device_libraries PROPERTIES LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${_devices_empty_lib_dir};QUIRN_DEVICES_SCENARIO=no-libraries")

# The serial library without one of its entry points (a test-only build of
# the stand-in), as its own process for the same reason.
add_test(NAME devices.serial_missing_entry
  COMMAND test_devices --gtest_filter=SerialMissingEntry.*)
set_tests_properties(devices.serial_missing_entry PROPERTIES LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-missing-one;QUIRN_DEVICES_SCENARIO=serial-missing-entry")

# Fake device libraries under the real file names, in a folder of their own:
# ports that open, gadgets that start, and discovery events from a thread of
# the library. The FakeDeviceLibraries tests run as their own process with
# that folder as the search path (and skip elsewhere); their discovery
# callbacks cross threads, so the ThreadSanitizer job runs them too.
set(_devices_fake_lib_dir ${CMAKE_CURRENT_BINARY_DIR}/devices-fake-lib)
foreach(_lib zkcom zkusb zkble zkudp zkgadget)
  string(SUBSTRING ${_lib} 2 -1 _name)
  add_library(devices_fake_${_lib} SHARED devices/fakes/fakeZk${_name}.c)
  # What a fake does not fake, it takes from the stand-in.
  if(EXISTS ${PROJECT_SOURCE_DIR}/platform/${_lib}/${_lib}Connection.c)
    target_sources(devices_fake_${_lib} PRIVATE ${PROJECT_SOURCE_DIR}/platform/${_lib}/${_lib}Connection.c)
    target_include_directories(devices_fake_${_lib} PRIVATE ${PROJECT_SOURCE_DIR}/platform/${_lib})
  endif()
  target_include_directories(devices_fake_${_lib} PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/include ${PROJECT_SOURCE_DIR}/platform/standin
    ${CMAKE_CURRENT_SOURCE_DIR}/devices/fakes)
  target_link_libraries(devices_fake_${_lib} PRIVATE Threads::Threads)
  set_target_properties(devices_fake_${_lib} PROPERTIES
    OUTPUT_NAME ${_lib}
    LIBRARY_OUTPUT_DIRECTORY ${_devices_fake_lib_dir}
    C_STANDARD 11
    C_STANDARD_REQUIRED ON)
  add_dependencies(test_devices devices_fake_${_lib})
endforeach()
# The Bluetooth fake forwards what it does not fake to the stand-in's connections.
target_include_directories(devices_fake_zkble PRIVATE ${PROJECT_SOURCE_DIR}/platform/zkble)
add_test(NAME devices.fake_device_libraries
  COMMAND test_devices --gtest_filter=FakeDeviceLibraries.*)
set_tests_properties(devices.fake_device_libraries PROPERTIES LABELS "communication;threads"
  ENVIRONMENT "LD_LIBRARY_PATH=${_devices_fake_lib_dir};QUIRN_DEVICES_SCENARIO=fake-libraries")
add_dependencies(kelm_threads_tests test_devices)

# The Bluetooth library without one of its entry points, in a process of its own.
add_dependencies(test_devices zkble_missing_one)
add_test(NAME devices.ble_missing_entry_point
  COMMAND test_devices --gtest_filter=BluetoothMissingEntryPoint.*)
set_tests_properties(devices.ble_missing_entry_point PROPERTIES LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-ble-missing-one;QUIRN_DEVICES_SCENARIO=ble-missing-entry")

# The gadget library without ZKGADGET_Receive, for the loader's report of a
# missing entry point (the GadgetMissingReceive tests skip elsewhere).
add_dependencies(test_devices zkgadget_missing_receive)
add_test(NAME devices.gadget_missing_entry_point
  COMMAND test_devices --gtest_filter=GadgetMissingReceive.*)
set_tests_properties(devices.gadget_missing_entry_point PROPERTIES LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-gadget-missing-receive;QUIRN_DEVICES_SCENARIO=gadget-missing-receive")
