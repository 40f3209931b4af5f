// The lane kernels' backward pass: a body of code that each instruction-set
// file includes after its definitions (lane_common.h states and checks
// them). Entry point: backward_lanes.
//
//   path                      reference loop       shapes
//   backward_lanes, tiles     Layer_backward       hidden layers of
//     of backward_tile(L),                         backward_tile(L)·L, 2L, L
//     2 and 1 vectors, rows                        ± 1 before whole and
//                                                  partial vectors of columns
#pragma once

#include "lane_common.h"

namespace zembra {
namespace {

// One row as the reference loop does it: the lanes' remainder.
LANES_TARGET void backward_one(Layer& layer, const Layer& next, std::size_t stride,
                               std::int32_t from) {
  const double* row = layer.weights + from * stride;
  const Neuron* targets = next.neurons;
  const std::int32_t to_count = next.neuron_count;
  double sum = 0.0;
  for (std::int32_t to = 0; to < to_count; ++to) sum = sum + row[to] * targets[to].delta;
  Neuron& neuron = layer.neurons[from];
  neuron.delta = kind_slope<Others::INLINE>(neuron) * sum;
}

// TILE × LANES neighbouring rows from `first` on, each row's sum a chain of
// its own: vec_columns turns LANES columns of LANES rows into LANES vectors,
// each the rows' weights of one column, added in column order.
template <int TILE>
struct BackwardTile {
  // Out of line: inlined into a sweep, each tile's frame would add to the
  // sweep's.
  LANES_TARGET __attribute__((noinline)) static void run(Layer& layer, const Layer& next,
                                                         std::size_t stride, std::int32_t first) {
    Vec sums[TILE];
    for (int v = 0; v < TILE; ++v) sums[v] = vec_zero();
    const double* block = layer.weights + first * stride;
    const std::int32_t count = next.neuron_count;
    std::int32_t to = 0;
    // Unrolled, so that the arrays of vectors stay in registers at -O2 too:
    // eight lanes' arrays left in memory would take a frame past 1 KiB.
    for (; count - to >= LANES; to += LANES) {
      Vec deltas[LANES];
#pragma GCC unroll 8
      for (int c = 0; c < LANES; ++c) deltas[c] = vec_splat(next.neurons[to + c].delta);
#pragma GCC unroll 4
      for (int v = 0; v < TILE; ++v) {
        Vec columns[LANES];
        vec_columns(block + v * LANES * stride + to, stride, columns);
#pragma GCC unroll 8
        for (int c = 0; c < LANES; ++c) sums[v] = vec_add(sums[v], vec_mul(columns[c], deltas[c]));
      }
    }
    for (; to < count; ++to) {
      const Vec delta = vec_splat(next.neurons[to].delta);
      for (int v = 0; v < TILE; ++v) {
        sums[v] =
            vec_add(sums[v], vec_mul(vec_column(block + v * LANES * stride + to, stride), delta));
      }
    }
    double lanes[TILE * LANES];
    for (int v = 0; v < TILE; ++v) vec_store(lanes + v * LANES, sums[v]);
    for (int q = 0; q < TILE * LANES; ++q) {
      Neuron& neuron = layer.neurons[first + q];
      neuron.delta = kind_slope<Others::INLINE>(neuron) * lanes[q];
    }
  }
};

// layer: n neurons holding n × m weights, next: m neurons.
LANES_TARGET void backward_lanes(Layer& layer, const Layer& next) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = row_stride(layer, next.neuron_count);
  constexpr std::int32_t widest = BACKWARD_TILE * LANES;
  std::int32_t from = 0;
  for (; count - from >= widest; from += widest) {
    BackwardTile<BACKWARD_TILE>::run(layer, next, stride, from);
  }
  if constexpr (BACKWARD_TILE > 2) {
    if (count - from >= 2 * LANES) {
      BackwardTile<2>::run(layer, next, stride, from);
      from += 2 * LANES;
    }
  }
  for (; count - from >= LANES; from += LANES) BackwardTile<1>::run(layer, next, stride, from);
  for (; from < count; ++from) backward_one(layer, next, stride, from);
}

}  // namespace
}  // namespace zembra
