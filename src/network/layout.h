// How a layer's matrices are laid out: the padding after each row and the
// scratch rows that follow the weights. Creation and loading size and fill
// the blocks by these (matrices.h); the reference loops and every kernel
// index by them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"

namespace zembra {

// Rows of a multiple of ROW_PADDING_PERIOD doubles get ROW_PADDING doubles
// (one cache line) of padding: the kernels stream several rows at once, and
// such rows would all map onto the same few L1 cache sets.
constexpr std::int32_t ROW_PADDING_PERIOD = 128;
constexpr std::int32_t ROW_PADDING = 8;

// Doubles left unused after each row of a matrix whose rows hold next_count
// weights; 0 means plain rows.
constexpr std::int32_t row_padding_for(std::int32_t next_count) {
  return next_count > 0 && next_count % ROW_PADDING_PERIOD == 0 ? ROW_PADDING : 0;
}

// The doubles from one row of the matrix `holder` holds to the next, its
// rows being `row_length` weights long: the neuron count of the layer fed,
// as the passes take it, plus the holder's padding.
inline std::size_t row_stride(const Layer& holder, std::int32_t row_length) {
  return static_cast<std::size_t>(row_length) + static_cast<std::size_t>(holder.row_padding);
}

// Index of the weight from neuron `from` of `layer` to neuron `to` of the
// next layer, in weights and weight_changes alike.
inline std::size_t weight_index(const Layer& layer, std::int32_t from, std::int32_t to) {
  return static_cast<std::size_t>(from) * row_stride(layer, layer.next_count) +
         static_cast<std::size_t>(to);
}

// Rows of Layer::work, the lane kernels' scratch for the layer this one
// feeds, each next_count doubles from a 64-byte boundary.
enum WorkRow : std::int32_t {
  WORK_SUMS = 0,          // the forward pass's running sums
  WORK_RATE_DELTAS = 1,   // the update's rate × delta of each neuron fed
  WORK_BIASES = 2,        // the update's bias chains, carried from row to row,
  WORK_BIAS_CHANGES = 3,  // and their last changes
  WORK_ROWS = 4,
};

// The doubles from one work row to the next: next_count rounded up to a
// whole number of cache lines.
constexpr std::size_t work_stride(std::int32_t next_count) {
  return (static_cast<std::size_t>(next_count) + 7) / 8 * 8;
}

// The doubles of scratch a layer feeding next_count neurons needs.
constexpr std::uint64_t work_doubles(std::int32_t next_count) {
  return std::uint64_t{WORK_ROWS} * work_stride(next_count);
}

inline double* work_row(const Layer& layer, WorkRow row) {
  return layer.work + static_cast<std::size_t>(row) * work_stride(layer.next_count);
}

}  // namespace zembra
