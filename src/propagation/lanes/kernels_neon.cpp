// The lane kernels with NEON: two doubles a vector, any aarch64. The
// multiplies and adds are separate instructions, never vfmaq or vmlaq: a
// fused multiply-add rounds once where the reference loop rounds twice (and
// -ffp-contract=off keeps the compiler from fusing them itself).
#include "../kernel_set.h"
#include "../tuning.h"

#if defined(__aarch64__)

#include <arm_neon.h>

#define LANES_TARGET

namespace zembra {
namespace {

constexpr int LANES = tuning::NEON_LANES;
using Vec = float64x2_t;

inline Vec vec_zero() { return vdupq_n_f64(0.0); }
inline Vec vec_splat(double value) { return vdupq_n_f64(value); }
inline Vec vec_load(const double* from) { return vld1q_f64(from); }
inline void vec_store(double* to, Vec value) { vst1q_f64(to, value); }
inline Vec vec_add(Vec a, Vec b) { return vaddq_f64(a, b); }
inline Vec vec_mul(Vec a, Vec b) { return vmulq_f64(a, b); }

// The first `lanes` lanes (1 or 2) of a vector, the other left unread.
using Part = int;
inline Part vec_part(int lanes) { return lanes; }
inline Vec vec_load_part(const double* from, Part part) {
  return part == 2 ? vld1q_f64(from) : vcombine_f64(vld1_f64(from), vdup_n_f64(0.0));
}

// Lanes are the rows at at[0] and at[stride]: the column at `at`.
inline Vec vec_column(const double* at, std::size_t stride) {
  return vcombine_f64(vld1_f64(at), vld1_f64(at + stride));
}

// One field of the two neurons from `neurons` on, a lane each.
inline Vec vec_field(const Neuron* neurons, double Neuron::*field) {
  return vcombine_f64(vdup_n_f64(neurons[0].*field), vdup_n_f64(neurons[1].*field));
}

// The LANES columns at `at` of the LANES rows at[0] and at[stride].
inline void vec_columns(const double* at, std::size_t stride, Vec columns[2]) {
  const Vec row0 = vld1q_f64(at);
  const Vec row1 = vld1q_f64(at + stride);
  columns[0] = vzip1q_f64(row0, row1);
  columns[1] = vzip2q_f64(row0, row1);
}

}  // namespace
}  // namespace zembra

#include "lane_backward.h"
#include "lane_forward.h"
#include "lane_update.h"

namespace zembra {

KernelSet neon_kernels() {
  return kernel_set_of(forward_lanes, output_deltas_lanes, backward_lanes, update_lanes);
}

}  // namespace zembra

#endif
