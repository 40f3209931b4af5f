# Cross-compiles zembra.dll for 32-bit Windows with Debian's mingw-w64.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
# Doubles are computed with SSE2, as on x86-64: the compiler's default for
# this target, the x87 unit, holds intermediates in 80 bits and rounds them
# differently, so the two DLLs would not give the same bits. The DLL then
# needs a CPU with SSE2 (every x86 CPU since the Pentium 4 and Athlon 64).
#
# 32-bit Windows promises a caller's stack only 4-byte alignment, and hosts
# built by other compilers give no more; -mstackrealign (this target's default
# once SSE is on, named here all the same) realigns the stack in the functions
# that need 16 bytes.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZEMBRA_WINE_LOADER wine)
set(ZEMBRA_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
