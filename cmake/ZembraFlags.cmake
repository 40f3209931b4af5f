# Compile options every Zembra target shares.
#
# Results must be the same bits on every compiler and build type: no fused
# multiply-add contraction, no fast-math, and pow(x, 2.0) left a call into the
# maths library (GCC and Clang otherwise rewrite it as x * x).
add_library(zembra_numerics INTERFACE)
target_compile_options(zembra_numerics INTERFACE
  -ffp-contract=off
  -fno-fast-math
  -fno-builtin-pow)

# 32-bit x86, however the build got there (an i686 toolchain, -m32 in the
# flags, mingw-w64's i686): asked of the compiler rather than of the toolchain
# file or the processor name.
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(__i386__ "" ZEMBRA_X86_32)
if(ZEMBRA_X86_32)
  # Doubles in SSE2 registers, as on x86-64: on the x87 unit, this target's
  # default, intermediates are held in 80 bits and the bits differ
  # (activation/activation.h refuses a file compiled for it). The library then
  # needs SSE2, which every x86 processor since the Pentium 4 and Athlon 64
  # has. And the stack realigned in every function that keeps SSE or AVX
  # values on it: a 32-bit caller may promise only 4-byte alignment (a
  # __stdcall host built by MSVC does), whatever this compiler assumes.
  target_compile_options(zembra_numerics INTERFACE -msse2 -mfpmath=sse -mstackrealign)
endif()

# A 64-bit time_t where the C library offers both: glibc's 32-bit clock stops
# in 2038, and every network would then get the same seed. glibc takes
# _TIME_BITS only with a 64-bit off_t; one before 2.34 ignores it, other C
# libraries too. On 32-bit Windows the DLL asks mingw-w64 for it
# (src/CMakeLists.txt).
# Whatever shares the library's internal objects (the tests, which stand in
# for its clock) must see the same clock_gettime, hence an interface.
add_library(zembra_time INTERFACE)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT WIN32)
  target_compile_definitions(zembra_time INTERFACE _TIME_BITS=64 _FILE_OFFSET_BITS=64)
endif()

add_library(zembra_warnings INTERFACE)
target_compile_options(zembra_warnings INTERFACE -Wall -Wextra -Wpedantic)
option(ZEMBRA_WERROR "Treat warnings as errors" OFF)
if(ZEMBRA_WERROR)
  target_compile_options(zembra_warnings INTERFACE -Werror)
endif()

# A build for the local CPU only: the compiler may use every instruction it
# has (still no contraction into fused multiply-adds, see above).
option(ZEMBRA_NATIVE "Build for the local CPU only (-march=native)" OFF)
if(ZEMBRA_NATIVE)
  target_compile_options(zembra_numerics INTERFACE -march=native)
endif()

# The hardening a distribution builds its libraries with, on by default: a
# canary in every frame with an array or an address taken, probes that keep
# a large frame from stepping over the guard page, landing pads and shadow
# stack marks for control-flow enforcement (IBT and SHSTK on x86-64, BTI and
# pointer authentication on AArch64), and the C library's checked memory
# functions; each where the compiler takes it. On Windows only the canary:
# its guard and its failure are the library's own (platform/stack_guard.cpp),
# and mingw-w64's checked functions would need libssp.
option(ZEMBRA_HARDENING "Build the library with stack protection, stack clash protection, \
control-flow protection and _FORTIFY_SOURCE" ON)
add_library(zembra_hardening INTERFACE)
if(ZEMBRA_HARDENING)
  include(CheckCXXCompilerFlag)
  set(zembra_hardening_candidates -fstack-protector-strong)
  if(WIN32)
    # Windows probes every frame larger than a page itself (___chkstk_ms);
    # GCC 12's stack clash probes meet an internal error in 64-bit SEH
    # unwind data. And Windows has shadow stacks but no use for IBT marks.
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    list(APPEND zembra_hardening_candidates -fstack-clash-protection -mbranch-protection=standard)
  else()
    list(APPEND zembra_hardening_candidates -fstack-clash-protection -fcf-protection=full)
  endif()
  foreach(flag IN LISTS zembra_hardening_candidates)
    string(MAKE_C_IDENTIFIER "ZEMBRA_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      target_compile_options(zembra_hardening INTERFACE ${flag})
    endif()
  endforeach()
  # The checked functions need the optimiser; a distribution's own
  # _FORTIFY_SOURCE in the flags is left as it is.
  if(NOT WIN32 AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    target_compile_options(zembra_hardening INTERFACE
      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
endif()
