// The records a network is made of. Fields stand in the order the records
// hold them.
#pragma once

#include <cstddef>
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
  // weights, weight_changes: neuron_count × next_count, row = source neuron;
  // entry i * next_count + k connects neuron i here to neuron k of the next
  // layer. Both null in the output layer.
  double* weights;
  double* weight_changes;
  // Doubles left unused after each row of both matrices, so that a row starts
  // next_count + row_padding doubles after the one before it. Creation pads
  // rows whose length is a multiple of 128 doubles by one cache line: the
  // kernels stream several rows at once, and such rows would all map onto
  // the same few L1 cache sets. 0 means plain rows.
  std::int32_t row_padding;
  // The kernels' working storage for the layer this one feeds, next_count
  // doubles a row (see WORK_ROWS), so that no kernel needs room in
  // proportion to a layer's width on the stack. Null in the output layer.
  double* work;
  // The blocks that weights and weight_changes lie in, as the allocator gave
  // them: each matrix starts at the block's first 64-byte boundary, so that
  // no vector access to a row of a cache line's length splits a line. The
  // work rows follow the weights in their block. Null with their matrices.
  void* weights_block;
  void* changes_block;
};

// Rows of Layer::work, each next_count doubles from a 64-byte boundary.
enum WorkRow : std::int32_t {
  WORK_SUMS = 0,          // the forward pass's running sums
  WORK_RATE_DELTAS = 1,   // the update's rate × delta of each neuron fed
  WORK_BIASES = 2,        // the update's bias chains, carried from row to row,
  WORK_BIAS_CHANGES = 3,  // and their last changes
  WORK_ROWS = 4,
};

// The doubles from one work row to the next: next_count rounded up to a
// whole number of cache lines.
inline std::size_t work_stride(const Layer& layer) {
  return (static_cast<std::size_t>(layer.next_count) + 7) / 8 * 8;
}

inline double* work_row(const Layer& layer, WorkRow row) {
  return layer.work + static_cast<std::size_t>(row) * work_stride(layer);
}

// Index of the weight from neuron `from` of `layer` to neuron `to` of the
// next layer, in weights and weight_changes alike.
inline std::size_t weight_index(const Layer& layer, std::int32_t from, std::int32_t to) {
  return static_cast<std::size_t>(from) *
             static_cast<std::size_t>(layer.next_count + layer.row_padding) +
         static_cast<std::size_t>(to);
}

// The code that runs a network (Net::kernels): the reference loops, the
// lane kernels for an instruction set, or the tiny set. Creation stores the
// tiny set for a narrow network, else the widest set the CPU runs.
enum Kernels : std::int32_t {
  KERNELS_REFERENCE = 0,  // the reference loops, on any machine
  KERNELS_SSE2 = 1,       // two lanes, any x86-64
  KERNELS_AVX2 = 2,       // four lanes, x86-64 with AVX2 (no FMA: it would change the bits)
  KERNELS_TINY = 3,       // whole passes over narrow layers, any machine (tiny_kernels.cpp)
};

}  // namespace zembra

// The public handle names this record; it lives outside the namespace so that
// the opaque declaration in the C header is the same type.
struct Net {
  zembra::Layer** layers;  // layer_count slots; input layer first
  std::int32_t layer_count;
  double rate;
  double momentum;
  std::int32_t type;     // stored for the host, read by nothing
  std::int32_t kernels;  // a zembra::Kernels value, chosen at creation
};
