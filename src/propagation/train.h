// The reference loops of the training step: the plain statement of each
// step, which every kernel set must match bit for bit. The dispatch
// (dispatch.cpp) checks the guards before it calls them.
#pragma once

#include <cmath>
#include <cstdint>

#include "../network/records.h"

namespace zembra {

// last: n neurons. delta_i = (target_i - output_i) * derivative(net_input_i);
// returns the mean of pow(delta_i, 2.0), summed in neuron order.
double Layer_output_deltas(Layer& last, const double* targets);

// layer: n neurons holding weights n × m to next (m neurons), row = source
// neuron. delta_i = derivative(net_input_i) * sum over k of w[i*m+k] * delta_k.
void Layer_backward(Layer& layer, const Layer& next);

// layer: N neurons; previous: P neurons holding weights P × N. For each
// source k and each target j: bias_j, then weight k*N+j, each moved by
// rate * delta (times the source output for a weight) plus momentum times its
// last change. A bias thus moves P times per step.
void Layer_update(Layer& layer, const Layer& previous, double rate, double momentum);

// The loop of Layer_output_deltas, written once for it and the lane kernels:
// slope(neuron) gives the neuron's derivative at its net input, which the
// reference loop takes from the neuron's function and the kernels from the
// output the forward pass has just stored.
template <typename Slope>
double output_deltas_with(Layer& last, const double* targets, Slope slope) {
  double sum = 0.0;
  for (std::int32_t i = 0; i < last.neuron_count; ++i) {
    Neuron& neuron = last.neurons[i];
    neuron.delta = (targets[i] - neuron.output) * slope(neuron);
    sum = sum + std::pow(neuron.delta, 2.0);
  }
  return sum / static_cast<double>(last.neuron_count);
}

}  // namespace zembra
