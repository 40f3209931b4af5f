// The training step: output deltas, backpropagation, bias and weight updates.
#pragma once

#include "../network/records.h"

namespace zembra {

// layer: n neurons holding weights n × m to next (m neurons), row = source
// neuron. delta_i = derivative(net_input_i) * sum over k of w[i*m+k] * delta_k.
void Layer_backward(Layer* layer, const Layer* next);

// layer: N neurons; previous: P neurons holding weights P × N. For each
// source k and each target j: bias_j, then weight k*N+j, each moved by
// rate * delta (times the source output for a weight) plus momentum times its
// last change. A bias thus moves P times per step.
void Layer_update(Layer* layer, const Layer* previous, double rate, double momentum);

// The output deltas, (target - output) * derivative(net_input), and the mean
// of their squares.
double output_deltas(Layer& last, const double* targets);

}  // namespace zembra
