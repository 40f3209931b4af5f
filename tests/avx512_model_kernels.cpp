// The AVX-512 lane set's own code (src/propagation/lanes/avx512_lanes.h)
// compiled on the scalar model of its intrinsics, for the kernel tests.
#if defined(__x86_64__)

#include "avx512_model.h"

#define LANES_TARGET
#define AVX512_SET modelled_avx512_kernels

#include "propagation/lanes/avx512_lanes.h"

#endif
