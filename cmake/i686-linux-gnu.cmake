# Cross-compiles the library and its C and C++ tests for 32-bit x86 Linux with
# Debian's cross compiler (g++-i686-linux-gnu); ctest runs the programs under
# qemu-i386-static (qemu-user-static), which needs no 32-bit support from the
# kernel.
#
#   cmake -S . -B build/i686-linux -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
#
# Doubles are computed with SSE2, as on x86-64 and in the 32-bit DLL: on the
# x87 unit, this target's default, intermediates are held in 80 bits and the
# bits differ. GoogleTest is built from the sources that Debian's
# libgtest-dev ships, since its compiled library is for the build machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZEMBRA_CROSS_TRIPLE i686-linux-gnu)

set(CMAKE_C_COMPILER ${ZEMBRA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZEMBRA_CROSS_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMBRA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZEMBRA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built with the tests")
find_program(ZEMBRA_QEMU NAMES qemu-i386-static qemu-i386)
# The guest's loader comes from the cross compiler's C library. Its search
# path must point there too: otherwise it reads the build machine's
# ld.so.cache, which names the i386 C library of multiarch where one is
# installed (wine32 brings it), another build of glibc whose private layout
# the loader does not share; threads then never start.
if(ZEMBRA_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBRA_QEMU} -L /usr/${ZEMBRA_CROSS_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${ZEMBRA_CROSS_TRIPLE}/lib)
endif()
