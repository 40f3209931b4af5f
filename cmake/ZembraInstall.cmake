# Install rules: the public headers, the shared object with its SONAME links,
# a CMake package (Zembra::zembra) and a pkg-config file. Only the shared
# object is installed; the internal static library stays in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEMBRA_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Zembra"
    CACHE STRING "Where the CMake package files go, relative to the prefix")

install(TARGETS zembra EXPORT ZembraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/zembra.h include/zembra.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT ZembraTargets NAMESPACE Zembra:: FILE ZembraTargets.cmake
  DESTINATION ${ZEMBRA_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(cmake/ZembraConfig.cmake.in
  "${PROJECT_BINARY_DIR}/ZembraConfig.cmake"
  INSTALL_DESTINATION ${ZEMBRA_INSTALL_CMAKEDIR})
# The ABI changes only with the major version, and so does SOVERSION.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ZembraConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/ZembraConfig.cmake"
              "${PROJECT_BINARY_DIR}/ZembraConfigVersion.cmake"
  DESTINATION ${ZEMBRA_INSTALL_CMAKEDIR} COMPONENT development)

# zembra.pc names the prefix actually installed to (cmake --install --prefix),
# so the prefix is filled in at install time and the rest now.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ZEMBRA_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ZEMBRA_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(ZEMBRA_PC_PREFIX "@ZEMBRA_PC_PREFIX@")
configure_file(cmake/zembra.pc.in "${PROJECT_BINARY_DIR}/pkgconfig/zembra.pc.in" @ONLY)
install(CODE "
  set(ZEMBRA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/zembra.pc.in\"
                 \"${PROJECT_BINARY_DIR}/pkgconfig/zembra.pc\" @ONLY)
" COMPONENT development)
install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/zembra.pc"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
