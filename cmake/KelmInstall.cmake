# Install rules, CMake package configuration and pkg-config files.
include(CMakePackageConfigHelpers)

install(EXPORT KelmTargets NAMESPACE Kelm:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelm)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KelmConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KelmConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelm)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KelmConfigVersion.cmake
  VERSION ${KELM_CORE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KelmConfig.cmake ${CMAKE_BINARY_DIR}/KelmConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelm)

# The .pc files name their prefix relative to their own folder, so that an
# installed tree can be moved or installed with `cmake --install --prefix`.
# Only an absolute libdir or includedir is written as it is.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${pc_dir}")
  set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_up "/p/${pc_dir}" "/p")
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(PC_PREFIX "\${pcfiledir}/${pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

# kelm_pkg_config(<library> <version> <description> [REQUIRES <pkg>] [REQUIRES_PRIVATE <pkg>])
function(kelm_pkg_config name version description)
  cmake_parse_arguments(PC "" "REQUIRES;REQUIRES_PRIVATE" "" ${ARGN})
  set(PC_NAME ${name})
  set(PC_VERSION ${version})
  set(PC_DESCRIPTION ${description})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/library.pc.in ${CMAKE_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${name}.pc DESTINATION ${pc_dir})
endfunction()
# An application of libkelm-service hands it a KELM::ReaderModule, so it links
# libkelm as well; libquirn stays an implementation detail of libkelm.
kelm_pkg_config(quirn ${KELM_QUIRN_VERSION} "Reader communication library")
kelm_pkg_config(kelm ${KELM_CORE_VERSION} "Reader class interface" REQUIRES_PRIVATE quirn)
kelm_pkg_config(kelm-service ${KELM_SERVICE_VERSION} "Reader firmware update" REQUIRES kelm)
