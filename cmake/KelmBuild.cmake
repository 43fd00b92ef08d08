# Compiler settings shared by every target of the SDK.
add_compile_options(-Wall -Wextra)

if(KELM_SANITIZE AND KELM_TSAN)
  message(FATAL_ERROR "KELM_SANITIZE and KELM_TSAN cannot be combined")
endif()
if(KELM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KELM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# kelm_test_env(<test names...>): lets the SDK find the stand-in device
# libraries by bare file name, as it does at run time.
function(kelm_test_env)
  foreach(t IN LISTS ARGN)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "LD_LIBRARY_PATH=${KELM_LIB_DIR}")
  endforeach()
endfunction()

if(KELM_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KELM_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Instrument all code for coverage; only the fuzz targets link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Shared libraries: keep the static helper copies private, and (except under
# clang's sanitizers, whose runtime lives only in executables) refuse unresolved symbols.
set(KELM_SHARED_LINK_OPTIONS -Wl,--exclude-libs,ALL)
if(NOT KELM_BUILD_FUZZ AND NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (KELM_SANITIZE OR KELM_TSAN)))
  list(APPEND KELM_SHARED_LINK_OPTIONS -Wl,--no-undefined)
endif()
