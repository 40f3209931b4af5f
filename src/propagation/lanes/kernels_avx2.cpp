// The lane kernels with AVX2: four doubles a vector. Only these functions are
// compiled for AVX2 (the target attribute, not a flag for the whole file), so
// no inline function shared with other files can end up holding AVX2 code.
// Creation picks them only after a CPU check (cpu_has_avx2). No FMA: a
// fused multiply-add rounds once where the reference loop rounds twice.
#include "../kernel_set.h"
#include "../tuning.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define LANES_TARGET __attribute__((target("avx2")))

namespace zembra {
namespace {

constexpr int LANES = tuning::AVX2_LANES;
using Vec = __m256d;

LANES_TARGET inline Vec vec_zero() { return _mm256_setzero_pd(); }
LANES_TARGET inline Vec vec_splat(double value) { return _mm256_set1_pd(value); }
LANES_TARGET inline Vec vec_load(const double* from) { return _mm256_loadu_pd(from); }
LANES_TARGET inline void vec_store(double* to, Vec value) { _mm256_storeu_pd(to, value); }
LANES_TARGET inline Vec vec_add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
LANES_TARGET inline Vec vec_mul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }

// The first `lanes` lanes (1 to 4) of a vector, the others left unread.
using Part = __m256i;
LANES_TARGET inline Part vec_part(int lanes) {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(lanes), _mm256_setr_epi64x(0, 1, 2, 3));
}
LANES_TARGET inline Vec vec_load_part(const double* from, Part part) {
  return _mm256_maskload_pd(from, part);
}

// Lanes are the rows at at[0], at[stride], at[2 * stride], at[3 * stride].
LANES_TARGET inline Vec vec_column(const double* at, std::size_t stride) {
  return _mm256_setr_pd(at[0], at[stride], at[2 * stride], at[3 * stride]);
}

// One field of the four neurons from `neurons` on, a lane each.
LANES_TARGET inline Vec vec_field(const Neuron* neurons, double Neuron::*field) {
  return _mm256_setr_pd(neurons[0].*field, neurons[1].*field, neurons[2].*field, neurons[3].*field);
}

// The LANES columns at `at` of the LANES rows at[0], at[stride], ...: four
// rows of four loaded whole, then a 4 × 4 transpose in registers.
LANES_TARGET inline void vec_columns(const double* at, std::size_t stride, Vec columns[4]) {
  const Vec row0 = _mm256_loadu_pd(at), row1 = _mm256_loadu_pd(at + stride);
  const Vec row2 = _mm256_loadu_pd(at + 2 * stride), row3 = _mm256_loadu_pd(at + 3 * stride);
  const Vec low01 = _mm256_unpacklo_pd(row0, row1), high01 = _mm256_unpackhi_pd(row0, row1);
  const Vec low23 = _mm256_unpacklo_pd(row2, row3), high23 = _mm256_unpackhi_pd(row2, row3);
  columns[0] = _mm256_permute2f128_pd(low01, low23, 0x20);
  columns[1] = _mm256_permute2f128_pd(high01, high23, 0x20);
  columns[2] = _mm256_permute2f128_pd(low01, low23, 0x31);
  columns[3] = _mm256_permute2f128_pd(high01, high23, 0x31);
}

}  // namespace
}  // namespace zembra

#include "lane_backward.h"
#include "lane_forward.h"
#include "lane_update.h"

namespace zembra {

KernelSet avx2_kernels() {
  return kernel_set_of(forward_lanes, output_deltas_lanes, backward_lanes, update_lanes);
}

}  // namespace zembra

#endif
