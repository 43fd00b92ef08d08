# Plug-ins, listeners and discovery managers over the device libraries, driven
# directly against the stand-in device libraries. Included from
# tests/communication/CMakeLists.txt.

# Late, doubled, cut, garbled and noisy answers on every transport and in both
# channel models, and the device waits while a line idles, end to end through
# the exported functions (compiled in, as for test_devices below).
kelm_add_gtest(test_wire LABELS wire communication threads
  SOURCES devices/shiftedAnswerTest.cpp devices/deviceWireTest.cpp devices/wireConnectTest.cpp
          ${PROJECT_SOURCE_DIR}/communication/quirn.cpp
  LIBS quirndevices kelm_simreader)
target_compile_definitions(test_wire PRIVATE KELM_TEST_LIB_DIR="${KELM_LIB_DIR}")
target_link_libraries(test_wire PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(test_wire zkcom zkusb zkble zkgadget)

kelm_add_gtest(test_devices LABELS communication threads
  SOURCES devices/devicesTest.cpp devices/serialTest.cpp devices/usbTest.cpp devices/bluetoothTest.cpp
          devices/gadgetTest.cpp devices/serialDetectTest.cpp
          devices/discoveryFrameTest.cpp devices/discoveryTextTest.cpp devices/udpDiscoveryTest.cpp
          devices/bleDiscoveryTest.cpp devices/usbDiscoveryTest.cpp devices/mendsFakeTest.cpp
          devices/discoveryOrderTest.cpp
  LIBS quirndevices kelm_simreader)
target_compile_definitions(test_devices PRIVATE KELM_TEST_LIB_DIR="${KELM_LIB_DIR}")
target_link_libraries(test_devices PRIVATE ${CMAKE_DL_LIBS})
# End-to-end cases drive the exported functions against the simulated reader.
# They are compiled in rather than linked from libquirn.so: a build-tree
# run path would let the loaders find the stand-ins in every scenario.
target_sources(test_devices PRIVATE ${PROJECT_SOURCE_DIR}/communication/quirn.cpp)
target_link_libraries(test_devices PRIVATE kelm_simreader)
add_dependencies(test_devices zkcom zkusb zkble zkudp zkgadget zkcom_missing_one)
kelm_label_cases(test_devices
  "^(SerialQuirn\\.BusAddressPastItsByteReachesNoReader|SerialQuirn\\.DetectionConnectorTextsCarryTheDeviceWhole|DiscoveryTexts\\.EveryTextSplitsBackIntoItsValuesWithQuotesAsApostrophes|SerialQuirn\\.DetectionEndsAtOnceOnTerminateOrDisconnect|UsbDiscovery\\.ScanReportsTheBusReadersInOrderAndKeepsTheirTexts|UsbApi\\.DeviceIdPast32BitsOrWithTextBehindReachesNoReader|SerialPlugin\\.RefusedConnectsOpenNothingOrCloseWhatTheyOpened|UsbPlugin\\.RefusedConnectorsAndAbsentReaders|UdpSetup\\.NumbersPastTheirFieldsSendNothing)$"
  communication threads values)

# USB scan texts as a C caller holds them, through the exported function
# over the stand-in bus, whose library watches it on a thread of its own.
kelm_add_gtest(test_usb_scan_texts LABELS communication threads mends
  SOURCES devices/usbScanTextsTest.cpp ${PROJECT_SOURCE_DIR}/communication/quirn.cpp
  LIBS quirndevices)
target_compile_definitions(test_usb_scan_texts PRIVATE KELM_TEST_LIB_DIR="${KELM_LIB_DIR}")
target_link_libraries(test_usb_scan_texts PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(test_usb_scan_texts zkusb)

# A USB library that lacks one entry point, as the only libzkusb.so on the
# search path of its own test process.
add_dependencies(test_devices zkusb_missing_one)
kelm_own_process_test(devices.usb_missing_entry_point test_devices "UsbMissingEntryPoint.*" LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-usb-missing-one;QUIRN_DEVICES_SCENARIO=usb-missing-entry-point")

# The dynamic loader reads LD_LIBRARY_PATH once, when a process starts, so the
# run without any device library is its own test process. The NoDeviceLibraries
# tests skip unless QUIRN_DEVICES_SCENARIO says they are in it.
set(_devices_empty_lib_dir ${CMAKE_CURRENT_BINARY_DIR}/devices-empty-lib)
file(MAKE_DIRECTORY ${_devices_empty_lib_dir})
kelm_own_process_test(devices.no_device_libraries test_devices "NoDeviceLibraries.*" LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${_devices_empty_lib_dir};QUIRN_DEVICES_SCENARIO=no-libraries")

# The serial library without one of its entry points (a test-only build of
# the stand-in), as its own process for the same reason.
kelm_own_process_test(devices.serial_missing_entry test_devices "SerialMissingEntry.*" LABELS communication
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
# The Bluetooth fake forwards what it does not fake to the stand-in's connections,
# which cut their frames as the stand-in does.
target_include_directories(devices_fake_zkble PRIVATE ${PROJECT_SOURCE_DIR}/platform/zkble)
target_sources(devices_fake_zkble PRIVATE ${PROJECT_SOURCE_DIR}/platform/standin/zkStandInFrames.c)
kelm_own_process_test(devices.fake_device_libraries test_devices "FakeDeviceLibraries.*" LABELS "communication;threads;devices"
  ENVIRONMENT "LD_LIBRARY_PATH=${_devices_fake_lib_dir};QUIRN_DEVICES_SCENARIO=fake-libraries")
add_dependencies(kelm_threads_tests test_devices)
# Public calls of the device plug-ins and discovery managers at once, and the
# device waits that a deadline bounds.
kelm_label_cases(test_devices
  "FunctionDiscoveryOrder|SerialDetectBesideConnects|SerialPlugin[.]PendingAndBoundedReads|UsbPlugin[.]BoundedReceive"
  communication threads devices)
# What the device libraries receive of the fixed record fields and setup
# options, and the discovery events they may not pass on, over the same fakes.
kelm_own_process_test(devices.mends_fake_libraries test_devices "MendsFakeLibraries.*" LABELS "communication;threads;mends"
  ENVIRONMENT "LD_LIBRARY_PATH=${_devices_fake_lib_dir};QUIRN_DEVICES_SCENARIO=fake-libraries")

# The Bluetooth library without one of its entry points, in a process of its own.
add_dependencies(test_devices zkble_missing_one)
kelm_own_process_test(devices.ble_missing_entry_point test_devices "BluetoothMissingEntryPoint.*" LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-ble-missing-one;QUIRN_DEVICES_SCENARIO=ble-missing-entry")

# Discovery managers: situations a library loaded once per process cannot be
# put into later, each its own test process. QUIRN_DEVICES_SCENARIO names the
# situation; the DiscoveryScenario tests skip elsewhere. The logger
# configurations are files of their own, read when the first logger is built.
add_dependencies(test_devices zkcom_missing_one zkudp_missing_one)
set(_discovery_dir ${CMAKE_CURRENT_BINARY_DIR}/discovery)
# Only the serial and UDP libraries: the USB and Bluetooth loads fail.
set(_discovery_some_libs ${_discovery_dir}/com-and-udp-only)
file(MAKE_DIRECTORY ${_discovery_some_libs})
foreach(_lib zkcom zkudp)
  file(CREATE_LINK ${KELM_LIB_DIR}/lib${_lib}.so ${_discovery_some_libs}/lib${_lib}.so SYMBOLIC)
endforeach()
file(WRITE ${_discovery_dir}/log-error-only.conf "[OUTPUTTER]\nlogconsole=0\n[QUIRN]\nlogerror=1\n")
file(WRITE ${_discovery_dir}/log-class-keys.conf
  "[OUTPUTTER]\nlogconsole=0\n[QUIRN]\nlogcommanager=1\nlogusbmanager=1\nlogblemanager=1\nlogudpmanager=1\n")

function(_discovery_scenario name)
  kelm_own_process_test(devices.discovery_${name} test_devices "DiscoveryScenario.*" LABELS communication
    ENVIRONMENT "QUIRN_DEVICES_SCENARIO=${name};${ARGN}")
endfunction()
_discovery_scenario(versions-at-minimum "LD_LIBRARY_PATH=${KELM_LIB_DIR}"
  "ZKCOM_VERSION=4.0.0;ZKUSB_VERSION=7.1.0;ZKBLE_VERSION=0.1.0;ZKUDP_VERSION=1.0.0")
_discovery_scenario(versions-below-minimum "LD_LIBRARY_PATH=${KELM_LIB_DIR}"
  "ZKCOM_VERSION=3.9.9;ZKUSB_VERSION=7.0.9;ZKBLE_VERSION=0.0.9;ZKUDP_VERSION=1.0.0-rc1")
_discovery_scenario(entry-point-missing
  "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-missing-one:${KELM_LIB_DIR}/test-missing-udp"
  "KELM_LOGGER_CONGIG_FILE=${_discovery_dir}/log-error-only.conf")
_discovery_scenario(log-error-only "LD_LIBRARY_PATH=${_discovery_some_libs}"
  "KELM_LOGGER_CONGIG_FILE=${_discovery_dir}/log-error-only.conf")
_discovery_scenario(log-class-keys "LD_LIBRARY_PATH=${_discovery_some_libs}"
  "KELM_LOGGER_CONGIG_FILE=${_discovery_dir}/log-class-keys.conf")

# The gadget library without ZKGADGET_Receive, for the loader's report of a
# missing entry point (the GadgetMissingReceive tests skip elsewhere).
add_dependencies(test_devices zkgadget_missing_receive)
kelm_own_process_test(devices.gadget_missing_entry_point test_devices "GadgetMissingReceive.*" LABELS communication
  ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-gadget-missing-receive;QUIRN_DEVICES_SCENARIO=gadget-missing-receive")

# Serial port detection's log lines, one process per logger configuration
# (a manager reads its log conditions once); the serial stand-in loads.
foreach(_detect_log keys:log-class-keys error:log-error-only)
  string(REPLACE ":" ";" _detect_log "${_detect_log}")
  list(GET _detect_log 0 _case)
  list(GET _detect_log 1 _conf)
  kelm_own_process_test(devices.serial_detect_log_${_case} test_devices "SerialDetectLog.*" LABELS communication
    ENVIRONMENT "LD_LIBRARY_PATH=${_discovery_some_libs};QUIRN_DEVICES_SCENARIO=serial-detect-log-${_case};KELM_LOGGER_CONGIG_FILE=${_discovery_dir}/${_conf}.conf")
endforeach()

# Bluetooth LE discovery's log lines over the stand-in, with "logblemanager"
# on from the first logger (the BleDiscoveryLog tests skip elsewhere).
kelm_own_process_test(devices.ble_discovery_log test_devices "BleDiscoveryLog.*" LABELS "communication;threads"
  ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR};QUIRN_DEVICES_SCENARIO=ble-log;KELM_LOGGER_CONGIG_FILE=${_discovery_dir}/log-class-keys.conf")

# USB discovery's log lines: the stand-ins with "logusbmanager" on, in a
# process of its own, whose USB manager starts in that test.
kelm_own_process_test(devices.usb_discovery_log test_devices "UsbDiscoveryLog.*" LABELS "communication;threads"
  ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR};QUIRN_DEVICES_SCENARIO=usb-log;KELM_LOGGER_CONGIG_FILE=${_discovery_dir}/log-class-keys.conf")
