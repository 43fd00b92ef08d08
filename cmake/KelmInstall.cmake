# Install rules, CMake package configuration and pkg-config files.
include(CMakePackageConfigHelpers)

install(EXPORT KelmTargets NAMESPACE Kelm:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelm)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KelmConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KelmConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelm)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KelmConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KelmConfig.cmake ${CMAKE_BINARY_DIR}/KelmConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelm)

foreach(pc quirn kelm kelm-service)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
