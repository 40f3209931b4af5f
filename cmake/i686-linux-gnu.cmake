# Cross-compiles the library and its C and C++ tests for 32-bit x86 Linux.
#
#   cmake -S . -B build/i686-linux -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
#
# Doubles are computed with SSE2, as on x86-64 and in the 32-bit DLL: on the
# x87 unit, this target's default, intermediates are held in 80 bits and the
# bits differ. The library's targets ask for it on any 32-bit x86 build
# (cmake/ZembraFlags.cmake); the flags here give it to every other program of
# the build too.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZEMBRA_CROSS_TRIPLE i686-linux-gnu)
set(ZEMBRA_QEMU_NAME qemu-i386)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
