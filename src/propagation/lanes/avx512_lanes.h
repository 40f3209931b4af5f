// The AVX-512 lane set: eight doubles a vector for layers from
// tuning::AVX512_NARROW neurons on, the AVX2 set for narrower ones. A body of
// code included by kernels_avx512.cpp on the real intrinsics, and by the
// kernel tests on a scalar model of the same intrinsics, so that machines
// without AVX-512 run and check this code too: it calls no intrinsic but
// these (all AVX-512F), which the model follows lane by lane:
//   _mm512_setzero_pd, _mm512_set1_pd, _mm512_setr_pd, _mm512_loadu_pd,
//   _mm512_maskz_loadu_pd, _mm512_storeu_pd, _mm512_add_pd, _mm512_mul_pd,
//   _mm512_unpacklo_pd, _mm512_unpackhi_pd, _mm512_shuffle_f64x2
// The including file has made them, __m512d and __mmask8 visible, and
// defined LANES_TARGET and AVX512_SET, the name of the function that hands
// out the set. No FMA: a fused multiply-add rounds once where the reference
// loop rounds twice.
#include "../kernel_set.h"
#include "../tuning.h"

// Opened on its own, as an editor, clangd or a reviewer's tool opens it, the
// file reads the real intrinsics, as kernels_avx512.cpp gives them; both
// including files define their own first.
#ifndef AVX512_SET
#include <immintrin.h>
#define LANES_TARGET __attribute__((target("avx512f")))
#define AVX512_SET avx512_kernels
#endif

namespace zembra {
namespace {

constexpr int LANES = tuning::AVX512_LANES;
using Vec = __m512d;

LANES_TARGET inline Vec vec_zero() { return _mm512_setzero_pd(); }
LANES_TARGET inline Vec vec_splat(double value) { return _mm512_set1_pd(value); }
LANES_TARGET inline Vec vec_load(const double* from) { return _mm512_loadu_pd(from); }
LANES_TARGET inline void vec_store(double* to, Vec value) { _mm512_storeu_pd(to, value); }
LANES_TARGET inline Vec vec_add(Vec a, Vec b) { return _mm512_add_pd(a, b); }
LANES_TARGET inline Vec vec_mul(Vec a, Vec b) { return _mm512_mul_pd(a, b); }

// The first `lanes` lanes (1 to 8) of a vector, the others left unread: a
// masked load touches no memory under its clear bits.
using Part = __mmask8;
LANES_TARGET inline Part vec_part(int lanes) { return static_cast<Part>((1u << lanes) - 1u); }
LANES_TARGET inline Vec vec_load_part(const double* from, Part part) {
  return _mm512_maskz_loadu_pd(part, from);
}

// Lanes are the rows at at[0], at[stride], ... at[7 * stride].
LANES_TARGET inline Vec vec_column(const double* at, std::size_t stride) {
  return _mm512_setr_pd(at[0], at[stride], at[2 * stride], at[3 * stride], at[4 * stride],
                        at[5 * stride], at[6 * stride], at[7 * stride]);
}

// One field of the eight neurons from `neurons` on, a lane each.
LANES_TARGET inline Vec vec_field(const Neuron* neurons, double Neuron::*field) {
  return _mm512_setr_pd(neurons[0].*field, neurons[1].*field, neurons[2].*field, neurons[3].*field,
                        neurons[4].*field, neurons[5].*field, neurons[6].*field, neurons[7].*field);
}

// The LANES columns at `at` of the LANES rows at[0], at[stride], ...: eight
// rows of eight loaded whole, then an 8 × 8 transpose in registers in three
// steps of 128-bit pieces (two lanes). r[i][j] is row i, column j.
//   unpacklo / unpackhi of rows 2k and 2k + 1: the pieces (r[2k][j],
//     r[2k + 1][j]) of the even columns j (pairs[2k]) and of the odd ones
//     (pairs[2k + 1]);
//   shuffle_f64x2 with 0x88 takes pieces 0 and 2 of each operand, with 0xDD
//     pieces 1 and 3: from the pairs of rows 0-1 and 2-3, quads[c] holds
//     rows 0-3 of columns c and c + 4 (c = 0 to 3), quads[4 + c] the same of
//     rows 4-7;
//   the same two selections of quads[c] and quads[4 + c] give columns c and
//     c + 4 whole.
LANES_TARGET inline void vec_columns(const double* at, std::size_t stride, Vec columns[8]) {
  Vec pairs[8];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const Vec upper = _mm512_loadu_pd(at + 2 * k * stride);
    const Vec lower = _mm512_loadu_pd(at + (2 * k + 1) * stride);
    pairs[2 * k] = _mm512_unpacklo_pd(upper, lower);
    pairs[2 * k + 1] = _mm512_unpackhi_pd(upper, lower);
  }
  Vec quads[8];
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const Vec even01 = pairs[4 * h], odd01 = pairs[4 * h + 1];
    const Vec even23 = pairs[4 * h + 2], odd23 = pairs[4 * h + 3];
    quads[4 * h] = _mm512_shuffle_f64x2(even01, even23, 0x88);      // r 0-3, c 0 | 4
    quads[4 * h + 1] = _mm512_shuffle_f64x2(odd01, odd23, 0x88);    // c 1 | 5
    quads[4 * h + 2] = _mm512_shuffle_f64x2(even01, even23, 0xDD);  // c 2 | 6
    quads[4 * h + 3] = _mm512_shuffle_f64x2(odd01, odd23, 0xDD);    // c 3 | 7
  }
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    columns[c] = _mm512_shuffle_f64x2(quads[c], quads[4 + c], 0x88);
    columns[c + 4] = _mm512_shuffle_f64x2(quads[c], quads[4 + c], 0xDD);
  }
}

}  // namespace
}  // namespace zembra

#include "lane_backward.h"
#include "lane_forward.h"
#include "lane_update.h"

namespace zembra {
namespace {

// Whether a layer is too narrow for eight lanes (tuning::AVX512_NARROW).
inline bool narrow_for_lanes(const Layer& layer) {
  return layer.neuron_count < tuning::AVX512_NARROW;
}

// The entry points: a pass whose lanes span a narrow layer (the layer
// computed or fed; in the backward pass also the layer its columns come from)
// goes to the AVX2 set, as a whole.
LANES_TARGET void forward_wide(Layer& layer, const Layer& previous) {
  if (narrow_for_lanes(layer)) return avx2_kernels().forward(layer, previous);
  forward_lanes(layer, previous);
}

LANES_TARGET void backward_wide(Layer& layer, const Layer& next) {
  if (narrow_for_lanes(layer) || narrow_for_lanes(next)) {
    return avx2_kernels().backward(layer, next);
  }
  backward_lanes(layer, next);
}

LANES_TARGET void update_wide(Layer& layer, const Layer& previous, double rate, double momentum) {
  if (narrow_for_lanes(layer)) return avx2_kernels().update(layer, previous, rate, momentum);
  update_lanes(layer, previous, rate, momentum);
}

}  // namespace

KernelSet AVX512_SET() {
  return kernel_set_of(forward_wide, output_deltas_lanes, backward_wide, update_wide);
}

}  // namespace zembra
