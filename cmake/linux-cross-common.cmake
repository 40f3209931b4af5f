# What the Linux cross toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR,
# ZEMBRA_CROSS_TRIPLE (Debian's cross compiler, g++-<triple>) and ZEMBRA_QEMU_NAME
# first. ctest runs the programs under qemu-user-static, which needs no support
# from the kernel. GoogleTest is built from the sources that Debian's
# libgtest-dev ships, since its compiled library is for the build machine.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZEMBRA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZEMBRA_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMBRA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZEMBRA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built with the tests")

# The guest's loader comes from the cross compiler's C library. Its search
# path must point there too: otherwise it reads the build machine's
# ld.so.cache, which names that architecture's C library of multiarch where
# one is installed (wine32 brings i386's), another build of glibc whose
# private layout the loader does not share; threads then never start.
#
# ZEMBRA_CROSS_NATIVE, where the kernel runs the architecture's programs
# (.ci/cross-linux.sh finds out): the programs run natively, started by the
# cross C library's loader with that library's folder as their search path.
option(ZEMBRA_CROSS_NATIVE "Run the tests natively through the cross C library's loader" OFF)
if(ZEMBRA_CROSS_NATIVE)
  file(GLOB zembra_cross_loader /usr/${ZEMBRA_CROSS_TRIPLE}/lib/ld*.so.[0-9]*)
  list(SORT zembra_cross_loader)
  list(GET zembra_cross_loader 0 zembra_cross_loader)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${zembra_cross_loader} --library-path
      /usr/${ZEMBRA_CROSS_TRIPLE}/lib)
else()
  find_program(ZEMBRA_QEMU NAMES ${ZEMBRA_QEMU_NAME}-static ${ZEMBRA_QEMU_NAME})
  if(ZEMBRA_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBRA_QEMU} -L /usr/${ZEMBRA_CROSS_TRIPLE}
        -E LD_LIBRARY_PATH=/usr/${ZEMBRA_CROSS_TRIPLE}/lib)
  endif()
endif()
