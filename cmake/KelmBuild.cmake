# Compiler settings shared by every target of the SDK.
add_compile_options(-Wall -Wextra)

if(KELM_SANITIZE AND KELM_TSAN)
  message(FATAL_ERROR "KELM_SANITIZE and KELM_TSAN cannot be combined")
endif()
# Sanitizer and fuzz builds exist to run the tests: their default flags are
# -O1 with line tables only (-g1), which keeps the sanitizers' stack traces
# with file and line but compiles several times faster than -O2 -g.
# The test programs' own sources (tests/) are compiled there without
# optimisation: they are most of the build, and the code under test keeps -O1.
set(KELM_TEST_SOURCES_UNOPTIMISED OFF)
if((KELM_SANITIZE OR KELM_TSAN OR KELM_BUILD_FUZZ) AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(KELM_TEST_SOURCES_UNOPTIMISED ON)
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

# kelm_shared_library(<target> <version> [FIND_SIBLINGS]): one of the SDK's
# libraries. Its file is lib<name>.so.<version> with the SONAME
# lib<name>.so.<major>; it links with the shared link options and installs
# into the export set Kelm with its headers reachable both as <kelm/X.h> and
# as <X.h>. FIND_SIBLINGS gives the installed library the run path $ORIGIN,
# so that it finds the SDK libraries it needs beside itself in any prefix.
function(kelm_shared_library target version)
  cmake_parse_arguments(L "FIND_SIBLINGS" "" "" ${ARGN})
  string(REGEX MATCH "^[0-9]+" major "${version}")
  set_target_properties(${target} PROPERTIES VERSION ${version} SOVERSION ${major})
  if(L_FIND_SIBLINGS)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  target_link_options(${target} PRIVATE ${KELM_SHARED_LINK_OPTIONS})
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kelm>)
  install(TARGETS ${target} EXPORT KelmTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# kelm_sources_alone(<files relative to the project...>): leaves these sources
# out of the unity batches of every target that compiles them, in whichever
# folder that target is defined.
function(kelm_sources_alone)
  set(alone)
  foreach(f IN LISTS ARGN)
    list(APPEND alone ${PROJECT_SOURCE_DIR}/${f})
  endforeach()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(sources ${t} SOURCES)
      if(NOT sources)
        continue()
      endif()
      foreach(src IN LISTS sources)
        if(IS_ABSOLUTE "${src}")
          set(path "${src}")
        else()
          set(path "${dir}/${src}")
        endif()
        if(path IN_LIST alone)
          set_source_files_properties(${path} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

# kelm_require_found(<found variable> <what> <Debian package> <option>): stops
# the configuration when a dependency that a build setting needs was not
# found, naming the dependency, the package that brings it and the setting
# that builds without it.
function(kelm_require_found found what package option)
  if(NOT ${found})
    message(FATAL_ERROR "${option} needs ${what}, which was not found. Install it (Debian: "
      "apt-get install ${package}), or configure with -D${option}=OFF to build without it.")
  endif()
endfunction()
