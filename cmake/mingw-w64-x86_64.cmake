# Cross-compiles zembra.dll for 64-bit Windows with Debian's mingw-w64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix thread variant is named explicitly so that the result does not
# depend on which variant update-alternatives happens to select. Where Wine is
# installed, ctest runs the Windows tests under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEMBRA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEMBRA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMBRA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEMBRA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMBRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZEMBRA_WINE NAMES wine)
if(ZEMBRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBRA_WINE})
endif()
