// The SSE2 set's operations on two doubles a vector, as the lane kernel
// bodies take them (lane_common.h): for kernels_sse2.cpp, and for a body
// opened on its own by an editor or a tool on x86.
#pragma once

#include "../kernel_set.h"
#include "../tuning.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#define LANES_TARGET

namespace zembra {
namespace {

constexpr int LANES = tuning::SSE2_LANES;
using Vec = __m128d;

inline Vec vec_zero() { return _mm_setzero_pd(); }
inline Vec vec_splat(double value) { return _mm_set1_pd(value); }
inline Vec vec_load(const double* from) { return _mm_loadu_pd(from); }
inline void vec_store(double* to, Vec value) { _mm_storeu_pd(to, value); }
inline Vec vec_add(Vec a, Vec b) { return _mm_add_pd(a, b); }
inline Vec vec_mul(Vec a, Vec b) { return _mm_mul_pd(a, b); }

// The first `lanes` lanes (1 or 2) of a vector, the other left unread.
using Part = int;
inline Part vec_part(int lanes) { return lanes; }
inline Vec vec_load_part(const double* from, Part part) {
  return part == 2 ? _mm_loadu_pd(from) : _mm_load_sd(from);
}

// Lanes are the rows at at[0] and at[stride]: the column at `at`.
inline Vec vec_column(const double* at, std::size_t stride) {
  return _mm_setr_pd(at[0], at[stride]);
}

// One field of the two neurons from `neurons` on, a lane each.
inline Vec vec_field(const Neuron* neurons, double Neuron::*field) {
  return _mm_setr_pd(neurons[0].*field, neurons[1].*field);
}

// The LANES columns at `at` of the LANES rows at[0] and at[stride].
inline void vec_columns(const double* at, std::size_t stride, Vec columns[2]) {
  const Vec row0 = _mm_loadu_pd(at);
  const Vec row1 = _mm_loadu_pd(at + stride);
  columns[0] = _mm_unpacklo_pd(row0, row1);
  columns[1] = _mm_unpackhi_pd(row0, row1);
}

}  // namespace
}  // namespace zembra

#endif
