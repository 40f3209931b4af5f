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
  // The kind these two belong to, as the host gave it: the kernels evaluate
  // the kind's formulas inline instead of calling through the pointers.
  ActivationKind kind;
};

struct Layer {
  Neuron* neurons;
  std::int32_t neuron_count;
  std::int32_t next_count;  // neurons in the following layer; 0 for the output layer
  // weights, weight_changes: neuron_count rows of next_count entries, row =
  // source neuron, each row followed by row_padding unused doubles: entry
  // i * (next_count + row_padding) + k connects neuron i here to neuron k of
  // the next layer (layout.h, weight_index). Both null in the
  // output layer.
  double* weights;
  double* weight_changes;
  // Doubles left unused after each row of both matrices (row_padding_for in
  // layout.h); 0 means plain rows.
  std::int32_t row_padding;
  // The lane kernels' scratch for the layer this one feeds (the work rows of
  // layout.h), so that no kernel needs room in proportion to a
  // layer's width on the stack. Null in the output layer.
  double* work;
  // The blocks that weights and weight_changes lie in, as the allocator gave
  // them: each matrix starts at the block's first 64-byte boundary, so that
  // no vector access to a row of a cache line's length splits a line. The
  // work rows follow the weights in their block. Null with their matrices.
  void* weights_block;
  void* changes_block;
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
  // The kernel set that runs it, a zembra::Kernels value
  // (propagation/kernel_choice.h): the reference loops until the exports'
  // creators choose.
  std::int32_t kernels;
};
