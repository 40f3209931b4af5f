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
