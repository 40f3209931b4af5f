// The kernel sets that run a network, and the dispatch between them. The
// plain loops (Layer_forward, Layer_backward, Layer_update, output_deltas)
// are the reference; every other set gives the same bits, which
// tests/kernels_test.cpp checks on networks of many shapes.
#pragma once

#include <cmath>
#include <cstdint>

#include "../activation/activation.h"
#include "../network/records.h"

namespace zembra {

// The dispatch that the forward pass and the training step go through: the
// same guards as the plain loops, then the network's kernels.
void layer_forward(std::int32_t kernels, Layer* layer, const Layer* previous);
void layer_backward(std::int32_t kernels, Layer* layer, const Layer* next);
void layer_update(std::int32_t kernels, Layer* layer, const Layer* previous, double rate,
                  double momentum);
double layer_output_deltas(std::int32_t kernels, Layer& last, const double* targets);

// layer_backward(layer, next) and then layer_update(next, layer), in one
// sweep where the kernels can; the same results as the two calls.
void layer_backward_update(std::int32_t kernels, Layer* layer, Layer* next, double rate,
                           double momentum);

// derivative(net_input) of a neuron that the forward pass of this same
// training step has just fired. For sigmoid, tanh and Gaussian neurons the
// derivative's inner value is activate(net_input), the very bits the pass
// stored in output, so it is taken from there instead of computing exp again:
// the same expressions as the derivatives in activation.cpp, with activate(x)
// replaced by the output it gave. Inline, since the kernels call it once per
// neuron.
inline double derivative_after_forward(const Neuron& neuron) {
  const double x = neuron.net_input;
  const double f = neuron.output;
  if (neuron.derivative == act_sigmoid_derivative) return (1.0 - f) * f;
  if (neuron.derivative == act_tanh_derivative) return 1.0 - std::pow(f, 2.0);
  if (neuron.derivative == act_gaussian_derivative) return f * (x * -2.0);
  return neuron.derivative != nullptr ? neuron.derivative(x) : 0.0;
}

// The lane kernels, one set per instruction set (kernels_sse2.cpp,
// kernels_avx2.cpp). They assume the guards of the dispatch have passed.
void Layer_forward_sse2(Layer& layer, const Layer& previous);
void Layer_backward_sse2(Layer& layer, const Layer& next);
void Layer_update_sse2(Layer& layer, const Layer& previous, double rate, double momentum);
void Layer_backward_update_sse2(Layer& layer, Layer& next, double rate, double momentum);
void Layer_forward_avx2(Layer& layer, const Layer& previous);
void Layer_backward_avx2(Layer& layer, const Layer& next);
void Layer_update_avx2(Layer& layer, const Layer& previous, double rate, double momentum);
void Layer_backward_update_avx2(Layer& layer, Layer& next, double rate, double momentum);

}  // namespace zembra
