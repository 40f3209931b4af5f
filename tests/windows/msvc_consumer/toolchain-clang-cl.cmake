# clang-cl and lld-link for 64-bit (ZEMBRA_MSVC_ARCH x86_64, the default) or
# 32-bit (i686) Windows, as Microsoft's cl and link. There are no Windows SDK
# or C runtime libraries here: the compiler is taken as working, and nothing
# is linked by default.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT ZEMBRA_MSVC_ARCH)
  set(ZEMBRA_MSVC_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${ZEMBRA_MSVC_ARCH})
find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-14 REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib llvm-lib-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${ZEMBRA_MSVC_ARCH}-pc-windows-msvc)
set(CMAKE_C_COMPILER_WORKS TRUE)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
