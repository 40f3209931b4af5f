/*
 * Routes each step of a pass to the loops that the kernels value selects. The layer steps first
 * test the pointers they need and return with nothing changed when one is missing. Values without
 * a case of their own take the default branch, as does every value in a build other than x86-64.
 */
#include "kernels.h"

#include <cmath>

#include "forward.h"
#include "train.h"

namespace zembra {

void layer_forward(std::int32_t kernels, Layer* layer, const Layer* previous) {
  if (layer == nullptr || previous == nullptr || previous->weights == nullptr) return;
  switch (kernels) {
#if defined(__x86_64__)
    case KERNELS_AVX2: return Layer_forward_avx2(*layer, *previous);
    case KERNELS_SSE2: return Layer_forward_sse2(*layer, *previous);
#endif
    default: return Layer_forward(layer, previous);
  }
}

void layer_backward(std::int32_t kernels, Layer* layer, const Layer* next) {
  if (layer == nullptr || next == nullptr || layer->weights == nullptr) return;
  switch (kernels) {
#if defined(__x86_64__)
    case KERNELS_AVX2: return Layer_backward_avx2(*layer, *next);
    case KERNELS_SSE2: return Layer_backward_sse2(*layer, *next);
#endif
    default: return Layer_backward(layer, next);
  }
}

void layer_update(std::int32_t kernels, Layer* layer, const Layer* previous, double rate,
                  double momentum) {
  if (layer == nullptr || layer->neurons == nullptr) return;
  if (previous == nullptr || previous->neurons == nullptr || previous->weights == nullptr) return;
  // Without source neurons nothing is updated, not even the biases of layer.
  if (previous->neuron_count <= 0) return;
  switch (kernels) {
#if defined(__x86_64__)
    case KERNELS_AVX2: return Layer_update_avx2(*layer, *previous, rate, momentum);
    case KERNELS_SSE2: return Layer_update_sse2(*layer, *previous, rate, momentum);
#endif
    default: return Layer_update(layer, previous, rate, momentum);
  }
}

void layer_backward_update(std::int32_t kernels, Layer* layer, Layer* next, double rate,
                           double momentum) {
  // Where a guard of either pass would stop it, the two run apart, each
  // with its own guards.
  const bool both_run = layer != nullptr && next != nullptr && layer->weights != nullptr &&
                        layer->neurons != nullptr && next->neurons != nullptr &&
                        layer->neuron_count > 0;
  if (both_run) {
    switch (kernels) {
#if defined(__x86_64__)
      case KERNELS_AVX2: return Layer_backward_update_avx2(*layer, *next, rate, momentum);
      case KERNELS_SSE2: return Layer_backward_update_sse2(*layer, *next, rate, momentum);
#endif
      // Kernels without a combined sweep fall through to the two calls below.
      default: break;
    }
  }
  // The deltas come first because they are formed through the weights layer holds, which the
  // update of next then changes.
  layer_backward(kernels, layer, next);
  layer_update(kernels, next, layer, rate, momentum);
}

double layer_output_deltas(std::int32_t kernels, Layer& last, const double* targets) {
  if (kernels == KERNELS_REFERENCE) return output_deltas(last, targets);
  // The slope comes from the stored output, so last must have fired in this same step: a sigmoid
  // output of 0.8 gives (1 - 0.8) * 0.8 = 0.16.
  return output_deltas_with(last, targets, derivative_after_forward);
}

}  // namespace zembra
