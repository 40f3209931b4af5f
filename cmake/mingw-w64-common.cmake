# What both Windows toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and ZEMBRA_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ZEMBRA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMBRA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEMBRA_MINGW_TRIPLE}-windres)

# Appended, so that -DCMAKE_FIND_ROOT_PATH=<folder> can add an unpacked
# package, such as a Zembra zip, to the places searched.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZEMBRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each width's own Wine loader where it can be found (Debian keeps both in
# Wine's library folder): the `wine` command starts the 32-bit one for every
# program once wine32 is installed, and that fails where the kernel runs no
# 32-bit programs.
find_program(ZEMBRA_WINE NAMES ${ZEMBRA_WINE_LOADER} wine PATHS /usr/lib/wine)
if(ZEMBRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBRA_WINE})
endif()
