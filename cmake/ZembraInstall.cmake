# Install rules: the public headers, the shared objects with their SONAME
# links (or, with BUILD_SHARED_LIBS=OFF, libzembra.a and libzembra_ext.a), a
# CMake package (Zembra::zembra, Zembra::zembra_ext) and a pkg-config file for
# each library. The internal static library stays in the build tree. On
# Windows: zembra.dll, zembra_ext.dll and their import libraries.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEMBRA_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Zembra"
    CACHE STRING "Where the CMake package files go, relative to the prefix")

set(zembra_installed zembra)
if(TARGET zembra_ext)
  list(APPEND zembra_installed zembra_ext)
endif()
install(TARGETS ${zembra_installed} EXPORT ZembraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  foreach(library IN LISTS zembra_installed)
    install(FILES "$<TARGET_FILE_DIR:${library}>/${library}.lib"
      DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endforeach()
endif()
install(FILES include/zembra.h include/zembra.hpp include/zembra_ext.h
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

# zembra.pc finds its directories from where it lies (pkg-config's
# ${pcfiledir}), so that the installed tree can be moved or unpacked under
# another root and still be found right, whatever the library directory's
# depth (lib/x86_64-linux-gnu/pkgconfig lies three levels below the prefix).
# The directories do not go through ${prefix}, which pkg-config's
# --define-prefix replaces by the folder two levels up, wrong for such a
# library directory. An absolute library directory, which need not lie under
# the prefix at all, is named as it is, and the prefix installed to is filled
# in at install time.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZEMBRA_PC_PREFIX "@ZEMBRA_PC_PREFIX@")
  set(ZEMBRA_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  set(zembra_pc_root "\${prefix}")
else()
  file(RELATIVE_PATH up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(ZEMBRA_PC_PREFIX "\${pcfiledir}/${up}")
  set(ZEMBRA_PC_LIBDIR "\${pcfiledir}/..")
  set(zembra_pc_root "\${pcfiledir}/${up}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZEMBRA_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ZEMBRA_PC_INCLUDEDIR "${zembra_pc_root}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# What a static link needs besides the library: only the maths library (on
# Windows the C runtime's, which every program links anyway).
if(WIN32)
  set(ZEMBRA_PC_LIBS_PRIVATE "")
else()
  set(ZEMBRA_PC_LIBS_PRIVATE "-lm")
endif()
# One file for each library, from one template: zembra.pc and zembra_ext.pc.
foreach(library IN LISTS zembra_installed)
  set(ZEMBRA_PC_NAME ${library})
  if(library STREQUAL "zembra_ext")
    set(ZEMBRA_PC_DESCRIPTION "${PROJECT_DESCRIPTION}, with saving, loading and seeded creation")
  else()
    set(ZEMBRA_PC_DESCRIPTION "${PROJECT_DESCRIPTION}")
  endif()
  configure_file(cmake/zembra.pc.in "${PROJECT_BINARY_DIR}/pkgconfig/${library}.pc.in" @ONLY)
  install(CODE "
    set(ZEMBRA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/${library}.pc.in\"
                   \"${PROJECT_BINARY_DIR}/pkgconfig/${library}.pc\" @ONLY)
  " COMPONENT development)
  install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/${library}.pc"
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()
