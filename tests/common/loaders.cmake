# Library loading and the device-library loaders, against the stand-in device
# libraries. Included from tests/common/CMakeLists.txt.

kelm_add_gtest(test_loaders LABELS common
  SOURCES zkLoaderTest.cpp
  LIBS zkloaders)
target_compile_definitions(test_loaders PRIVATE KELM_TEST_LIB_DIR="${KELM_LIB_DIR}")
add_dependencies(test_loaders
  zkcom zkusb zkble zkudp zkgadget
  zkcom_missing_one zkcom_missing_two zk_unresolved_probe)

# The dynamic loader reads LD_LIBRARY_PATH once, when a process starts, so each
# search path below is its own test process. ZK_LOADER_SCENARIO tells the
# scenario tests which situation they are in; without it they skip.
set(_empty_lib_dir ${CMAKE_CURRENT_BINARY_DIR}/loaders-empty-lib)
file(MAKE_DIRECTORY ${_empty_lib_dir})

function(_loader_scenario name filter)
  kelm_own_process_test(${name} test_loaders ${filter} LABELS common ENVIRONMENT ${ARGN})
endfunction()

_loader_scenario(loaders.missing_library "LoaderScenario.MissingLibrary"
  "LD_LIBRARY_PATH=${_empty_lib_dir};ZK_LOADER_SCENARIO=missing-library")
_loader_scenario(loaders.missing_one_entry "LoaderScenario.MissingEntryPoint"
  "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-missing-one;ZK_LOADER_SCENARIO=missing-one")
_loader_scenario(loaders.missing_two_entries "LoaderScenario.MissingEntryPoint"
  "LD_LIBRARY_PATH=${KELM_LIB_DIR}/test-missing-two;ZK_LOADER_SCENARIO=missing-two")
foreach(_version 3.9.9 4.0.0-rc1 4.0.0 4.0.1)
  _loader_scenario(loaders.zkcom_version_${_version} "LoaderScenario.SerialVersion"
    "LD_LIBRARY_PATH=${KELM_LIB_DIR};ZK_LOADER_SCENARIO=version;ZKCOM_VERSION=${_version}")
endforeach()
