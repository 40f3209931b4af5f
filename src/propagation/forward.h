// The forward pass that running and training share.
#pragma once

#include "../network/records.h"

namespace zembra {

// net_input = sum + bias; output = activate(net_input), or 0.0 for a neuron
// without functions. Returns the output.
double Neuron_fire(Neuron& neuron, double sum);

// layer: n neurons, previous: p neurons holding weights p × n, row = source
// neuron. Each neuron's sum runs over k = 0..p-1 in order.
void Layer_forward(Layer* layer, const Layer* previous);

// Loads inputs (unless null), computes layers 1.. in order, copies the last
// layer's outputs (unless null). False, doing nothing, when the first or last
// layer is missing.
bool forward_pass(Net& net, const double* inputs, double* outputs);

}  // namespace zembra
