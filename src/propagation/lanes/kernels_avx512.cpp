// The lane kernels with AVX-512: eight doubles a vector (avx512_lanes.h).
// As with AVX2, only these functions are compiled for the instruction set
// (the target attribute), and creation picks them only after a CPU check
// (cpu_has_avx512f).
#include "../kernel_set.h"

#if defined(__x86_64__)

// GCC 12 finds a false -Wmaybe-uninitialized (-Wuninitialized at -Os) in its
// own avx512fintrin.h wherever an intrinsic with an undefined pass-through
// operand (the unpacks, the shuffles) is inlined: the header's code, not this
// file's.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#define LANES_TARGET __attribute__((target("avx512f")))
#define AVX512_SET avx512_kernels

#include "avx512_lanes.h"

#endif
