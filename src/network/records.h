// The records a network is made of. Fields stand in the order the records
// hold them.
#pragma once

#include <cstdint>

#include "../activation/activation.h"

namespace zembra {

struct Neuron {
  double bias;
  double bias_change;  // last change applied to bias (momentum memory)
  double output;       // input layer: the loaded input; else activate(net_input)
  double delta;        // error term of the last training step
  double net_input;    // weighted sum of the inputs, then plus bias
  ActivationFn activate;
  ActivationFn derivative;
};

struct Layer {
  Neuron* neurons;
  std::int32_t neuron_count;
  std::int32_t next_count;  // neurons in the following layer; 0 for the output layer
  // weights, weight_changes: neuron_count × next_count, row = source neuron;
  // entry i * next_count + k connects neuron i here to neuron k of the next
  // layer. Both null in the output layer.
  double* weights;
  double* weight_changes;
};

}  // namespace zembra

// The public handle names this record; it lives outside the namespace so that
// the opaque declaration in the C header is the same type.
struct Net {
  zembra::Layer** layers;  // layer_count slots; input layer first
  std::int32_t layer_count;
  double rate;
  double momentum;
  std::int32_t type;  // stored for the host, read by nothing
};
