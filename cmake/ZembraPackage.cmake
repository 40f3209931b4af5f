# What cpack makes of the install rules: on Windows one zip per width, the
# whole install under one folder with a short README; elsewhere the Debian
# pair, libzembra1 (both shared objects) and libzembra-dev (headers, the
# linker's links, the CMake package and the pkg-config files). scripts/package.sh drives
# it. A project that builds Zembra as part of itself keeps its own CPack.
# The packages hold the shared library: a static build makes none.
if(NOT PROJECT_IS_TOP_LEVEL OR ZEMBRA_STATIC_LIBRARY)
  return()
endif()

set(ZEMBRA_PACKAGE_CONTACT "Zembra maintainers <maintainers@zembra.invalid>"
    CACHE STRING "The maintainer named in the packages: a name and an address")

set(CPACK_PACKAGE_NAME zembra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian packages' synopsis, which starts with no article as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multilayer perceptron trained by backpropagation")
set(CPACK_PACKAGE_CONTACT "${ZEMBRA_PACKAGE_CONTACT}")

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(zembra_windows_width 64)
    set(zembra_windows_convention "the one of 64-bit Windows")
  else()
    set(zembra_windows_width 32)
    set(zembra_windows_convention "__stdcall, the convention of the Windows API")
  endif()
  configure_file(cmake/windows-package-README.txt.in "${PROJECT_BINARY_DIR}/README.txt" @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" DESTINATION . COMPONENT development)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "zembra-${PROJECT_VERSION}-win${zembra_windows_width}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The runtime package is named for the SONAME, as Debian names libraries,
  # so that a new major version installs beside this one.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libzembra${PROJECT_VERSION_MAJOR}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # Below the synopsis, CPACK_PACKAGE_DESCRIPTION_SUMMARY, which both share.
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Zembra is a small shared library of eight C functions that builds a fully
connected feed-forward network and trains it one example at a time by
backpropagation with a learning rate and momentum. libzembra_ext has the
same eight functions and saves a network as bytes, loads it again on any
platform and creates one from a seed.
.
This package holds both shared libraries.")
  # Its Depends from what the shared object links (libc6), and a shlibs
  # file, so that packages built against it depend on this version or later.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzembra-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Zembra is a small shared library of eight C functions that builds a fully
connected feed-forward network and trains it one example at a time by
backpropagation with a learning rate and momentum.
.
This package holds the C headers zembra.h and zembra_ext.h, the C++ wrapper
zembra.hpp, the CMake package (find_package(Zembra), targets Zembra::zembra
and Zembra::zembra_ext) and zembra.pc and zembra_ext.pc for pkg-config.")
  # libzembra-dev depends on the runtime package of exactly its version.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

  # What Debian asks of a library package beyond the files. The shared
  # objects stripped, their debug information in libzembra1-dbgsym (a .ddeb,
  # under /usr/lib/debug/.build-id).
  set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
  # ldconfig through dpkg's trigger, once per transaction
  # (scripts/package.sh drops the maintainer scripts that cpack writes to
  # call it), and a symbols file: the exports of every shared object the
  # package ships, from its version script, so that dpkg-shlibdeps and
  # dpkg-gensymbols know them. Each entry: the library's name, then its
  # version script.
  set(ZEMBRA_DEBIAN_LIBRARIES "zembra=${PROJECT_SOURCE_DIR}/src/zembra.map"
                              "zembra_ext=${PROJECT_SOURCE_DIR}/src/zembra_ext.map")
  set(zembra_symbols "")
  foreach(entry IN LISTS ZEMBRA_DEBIAN_LIBRARIES)
    string(REGEX MATCH "^([^=]+)=(.+)$" _ "${entry}")
    set(library "${CMAKE_MATCH_1}")
    file(READ "${CMAKE_MATCH_2}" script)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_MATCH_2}")
    string(REGEX MATCH "global:([^}]*)local:" _ "${script}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${CMAKE_MATCH_1}")
    list(SORT names)
    string(APPEND zembra_symbols "lib${library}.so.${PROJECT_VERSION_MAJOR} "
           "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} #MINVER#\n"
           "* Build-Depends-Package: ${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}\n")
    foreach(name IN LISTS names)
      string(APPEND zembra_symbols " ${name}@Base ${PROJECT_VERSION}\n")
    endforeach()
  endforeach()
  set(zembra_debian "${PROJECT_BINARY_DIR}/debian")
  file(WRITE "${zembra_debian}/symbols" "${zembra_symbols}")
  file(COPY_FILE "${PROJECT_SOURCE_DIR}/cmake/debian/triggers" "${zembra_debian}/triggers")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${zembra_debian}/symbols;${zembra_debian}/triggers")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The copyright file and the changelog of each package, which cpack adds
  # to its files (cmake/debian/documents.cmake). The changelog's entry is
  # this version's; its date is the release's, so that a rebuild gives the
  # same file.
  set(ZEMBRA_DEBIAN_RELEASE_DATE "Mon, 04 Jan 2027 12:00:00 +0000")
  string(REGEX MATCH "[0-9][0-9][0-9][0-9]" ZEMBRA_DEBIAN_YEAR "${ZEMBRA_DEBIAN_RELEASE_DATE}")
  # The authors hold the copyright from the first year of the work to the
  # release's; the maintainer the packages name (ZEMBRA_PACKAGE_CONTACT) is
  # whoever packs them, not a holder.
  set(ZEMBRA_FIRST_YEAR 2026)
  if(ZEMBRA_DEBIAN_YEAR STREQUAL ZEMBRA_FIRST_YEAR)
    set(ZEMBRA_DEBIAN_YEARS "${ZEMBRA_FIRST_YEAR}")
  else()
    set(ZEMBRA_DEBIAN_YEARS "${ZEMBRA_FIRST_YEAR}-${ZEMBRA_DEBIAN_YEAR}")
  endif()
  set(ZEMBRA_DEBIAN_SOURCE zembra)
  set(ZEMBRA_DEBIAN_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  set(ZEMBRA_DEBIAN_DATE "${ZEMBRA_DEBIAN_RELEASE_DATE}")
  configure_file(cmake/debian/copyright.in "${zembra_debian}/copyright" @ONLY)
  configure_file(cmake/debian/changelog.in "${zembra_debian}/changelog" @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian/documents.cmake")
  set(CPACK_ZEMBRA_DEBIAN_COPYRIGHT "${zembra_debian}/copyright")
  set(CPACK_ZEMBRA_DEBIAN_CHANGELOG "${zembra_debian}/changelog")
  # Debian's source package is zembra; each binary package says so.
  set(CPACK_DEBIAN_PACKAGE_SOURCE zembra)
endif()

include(CPack)
