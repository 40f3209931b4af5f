# Cross-compiles zembra.dll for 64-bit Windows with Debian's mingw-w64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix thread variant is named explicitly so that the result does not
# depend on which variant update-alternatives happens to select. Where Wine is
# installed, ctest runs the Windows tests under it.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZEMBRA_WINE_LOADER wine64)
set(ZEMBRA_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
