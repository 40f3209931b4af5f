// The reference loops of the forward pass: the plain statement of each step,
// which every kernel set must match bit for bit. The dispatch (dispatch.cpp)
// checks the guards before it calls them.
#pragma once

#include <cstdint>

#include "../network/records.h"

namespace zembra {

// net_input = sum + bias; output = activate(net_input), or 0.0 for a neuron
// without functions. Returns the output.
double Neuron_fire(Neuron& neuron, double sum);

// layer: n neurons; previous: p neurons holding weights p × n, row = source
// neuron. Each neuron's sum runs over k = 0..p-1 in order, then it fires.
void Layer_forward(Layer& layer, const Layer& previous);

// The copy of the last layer's outputs to the host's array, unless null: the
// one every pass and step makes, right after the last layer's forward pass.
// A step makes it before it reads the targets, which may be the same array.
inline void Layer_copy_outputs(const Layer& last, double* outputs) {
  if (outputs == nullptr) return;
  for (std::int32_t i = 0; i < last.neuron_count; ++i) outputs[i] = last.neurons[i].output;
}

}  // namespace zembra
