# What other projects build against: the header icv/icv.h and the library
# libicv_framework, found through pkg-config (icv.pc) or through CMake
# (find_package(icv CONFIG) gives the imported target icv::icv). Both work
# from wherever the install is put: each finds the prefix from its own
# location.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ICV_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/icv")
set(ICV_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

file(RELATIVE_PATH ICV_PC_PREFIX_FROM_PCFILEDIR
  "${CMAKE_INSTALL_PREFIX}/${ICV_PKGCONFIG_DIR}" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" ICV_PC_PREFIX_FROM_PCFILEDIR "${ICV_PC_PREFIX_FROM_PCFILEDIR}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/icv.pc.in" "${CMAKE_BINARY_DIR}/package/icv.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/package/icv.pc" DESTINATION "${ICV_PKGCONFIG_DIR}")

install(EXPORT icv_targets NAMESPACE icv:: FILE icvTargets.cmake
  DESTINATION "${ICV_CMAKE_PACKAGE_DIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/icvConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/package/icvConfig.cmake"
  INSTALL_DESTINATION "${ICV_CMAKE_PACKAGE_DIR}")
write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/icvConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/package/icvConfig.cmake"
  "${CMAKE_BINARY_DIR}/package/icvConfigVersion.cmake"
  DESTINATION "${ICV_CMAKE_PACKAGE_DIR}")

install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
