// The lane kernels with AVX2: four doubles a vector. Only these functions are
// compiled for AVX2 (the target attribute, not a flag for the whole file), so
// no inline function shared with other files can end up holding AVX2 code.
// Creation picks them only after a CPU check (cpu_has_avx2). No FMA: a
// fused multiply-add rounds once where the reference loop rounds twice.
#include "kernel_set.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define LANES_TARGET __attribute__((target("avx2")))

namespace zembra {
namespace {

constexpr int LANES = 4;
using Vec = __m256d;

LANES_TARGET inline Vec vec_zero() { return _mm256_setzero_pd(); }
LANES_TARGET inline Vec vec_splat(double value) { return _mm256_set1_pd(value); }
LANES_TARGET inline Vec vec_load(const double* from) { return _mm256_loadu_pd(from); }
LANES_TARGET inline void vec_store(double* to, Vec value) { _mm256_storeu_pd(to, value); }
LANES_TARGET inline Vec vec_add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
LANES_TARGET inline Vec vec_mul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }

// Lanes are the rows at at[0], at[stride], at[2 * stride], at[3 * stride].
LANES_TARGET inline Vec vec_column(const double* at, std::size_t stride) {
  return _mm256_setr_pd(at[0], at[stride], at[2 * stride], at[3 * stride]);
}

// The columns at `at` and at + 1 of four rows: two 128-bit loads from rows 0
// and 2 make (r0[0], r0[1], r2[0], r2[1]), rows 1 and 3 the same, and the
// in-lane unpacks pair them into columns, with no cross-lane shuffle.
LANES_TARGET inline void vec_column_pair(const double* at, std::size_t stride, Vec& first,
                                         Vec& second) {
  const Vec rows02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(at)),
                                          _mm_loadu_pd(at + 2 * stride), 1);
  const Vec rows13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(at + stride)),
                                          _mm_loadu_pd(at + 3 * stride), 1);
  first = _mm256_unpacklo_pd(rows02, rows13);
  second = _mm256_unpackhi_pd(rows02, rows13);
}

}  // namespace
}  // namespace zembra

#include "lane_kernels.h"

namespace zembra {

KernelSet avx2_kernels() {
  return {forward_lanes, output_deltas_lanes, backward_lanes, update_lanes, backward_update_lanes};
}

}  // namespace zembra

#endif
