// The lane kernels' forward pass and output deltas: a body of code that each
// instruction-set file includes after its definitions (lane_common.h states
// and checks them). Entry points: forward_lanes, output_deltas_lanes.
//
//   path                      reference loop       shapes
//   forward_tiles             Layer_forward        layers of 1 to
//     (n < wide_forward(L))                        wide_forward(4) + 1 fed by
//                                                  one narrower (the chain);
//                                                  FORWARD_TILE·L ± 1
//   forward_rows              Layer_forward        wide_forward(L) ± 1 behind
//     (n >= wide_forward(L))                       FORWARD_ROWS ± 1 rows
//   output_deltas_lanes       Layer_output_deltas  every shape
#pragma once

#include "lane_common.h"

namespace zembra {
namespace {

// TILE × LANES neighbouring neurons from `first` on, with PART the last
// vector only `part` lanes of them (1 to LANES), the others left unread. The
// source neuron is the outer loop, so each step reads a contiguous piece of
// one row; the sums wait in registers and go to previous's work row at the
// end (whole vectors: the row has room).
template <int TILE>
struct ForwardTile {
  // Lanes, not a mask: a vector argument leaves this function without
  // clearing the upper halves, which slows the maths library's SSE code in
  // the calls after it.
  template <bool PART>
  LANES_TARGET __attribute__((noinline)) static void run(Layer& layer, const Layer& previous,
                                                         std::size_t stride, std::int32_t first,
                                                         std::int32_t part) {
    constexpr int whole = PART ? TILE - 1 : TILE;
    const Part mask = vec_part(part);
    Vec sums[TILE];
#pragma GCC unroll 8
    for (int v = 0; v < TILE; ++v) sums[v] = vec_zero();
    const double* row = previous.weights + first;
    const Neuron* sources = previous.neurons;
    const std::int32_t from_count = previous.neuron_count;
    for (std::int32_t from = 0; from < from_count; ++from, row += stride) {
      const Vec source = vec_splat(sources[from].output);
#pragma GCC unroll 8
      for (int v = 0; v < whole; ++v) {
        sums[v] = vec_add(sums[v], vec_mul(vec_load(row + v * LANES), source));
      }
      if constexpr (PART) {
        sums[whole] =
            vec_add(sums[whole], vec_mul(vec_load_part(row + whole * LANES, mask), source));
      }
    }
    double* lanes = work_row(previous, WORK_SUMS) + first;
#pragma GCC unroll 8
    for (int v = 0; v < TILE; ++v) vec_store(lanes + v * LANES, sums[v]);
    const std::int32_t end = first + whole * LANES + (PART ? part : 0);
    for (std::int32_t to = first; to < end; ++to)
      kind_fire<Others::INLINE>(layer.neurons[to], lanes[to - first]);
  }
};

// ROWS neighbouring rows from `from` on, added into the sums of all `count`
// neurons: each sum takes the rows' terms one at a time, in row order.
template <int ROWS>
struct ForwardRows {
  LANES_TARGET static void run(const Layer& previous, std::size_t stride, std::int32_t count,
                               double* sums, std::int32_t from) {
    double source[ROWS];
    Vec sources[ROWS];
    for (int r = 0; r < ROWS; ++r) {
      source[r] = previous.neurons[from + r].output;
      sources[r] = vec_splat(source[r]);
    }
    const double* rows = previous.weights + from * stride;
    std::int32_t to = 0;
    for (; count - to >= LANES; to += LANES) {
      Vec sum = vec_load(sums + to);
      for (int r = 0; r < ROWS; ++r) {
        sum = vec_add(sum, vec_mul(vec_load(rows + r * stride + to), sources[r]));
      }
      vec_store(sums + to, sum);
    }
    for (; to < count; ++to) {
      double sum = sums[to];
      for (int r = 0; r < ROWS; ++r) sum = sum + rows[r * stride + to] * source[r];
      sums[to] = sum;
    }
  }
};

// Wide layers: the matrix read row after row, FORWARD_ROWS rows at a time,
// in the order it lies in memory; each neuron's sum waits in previous's work
// row between them and starts from 0.0, as in the reference loop.
LANES_TARGET void forward_rows(const Layer& layer, const Layer& previous, std::size_t stride) {
  const std::int32_t count = layer.neuron_count;
  double* sums = work_row(previous, WORK_SUMS);
  for (std::int32_t to = 0; to < count; ++to) sums[to] = 0.0;
  tile_ladder<ForwardRows, FORWARD_ROWS, 1>(0, previous.neuron_count, previous, stride, count,
                                            sums);
}

static_assert(FORWARD_TILE == 8, "forward_rest names a tile for each width up to FORWARD_TILE");

// A tile of `vectors` vectors (0 to FORWARD_TILE), with PART the last one
// `part` lanes.
template <bool PART>
LANES_INLINE void forward_rest(Layer& layer, const Layer& previous, std::size_t stride,
                               std::int32_t first, std::int32_t vectors, std::int32_t part) {
  switch (vectors) {
    case 0: return;
    case 1: return ForwardTile<1>::run<PART>(layer, previous, stride, first, part);
    case 2: return ForwardTile<2>::run<PART>(layer, previous, stride, first, part);
    case 3: return ForwardTile<3>::run<PART>(layer, previous, stride, first, part);
    case 4: return ForwardTile<4>::run<PART>(layer, previous, stride, first, part);
    case 5: return ForwardTile<5>::run<PART>(layer, previous, stride, first, part);
    case 6: return ForwardTile<6>::run<PART>(layer, previous, stride, first, part);
    case 7: return ForwardTile<7>::run<PART>(layer, previous, stride, first, part);
    default: return ForwardTile<8>::run<PART>(layer, previous, stride, first, part);
  }
}

// Narrow layers, below WIDE_FORWARD neurons: a widest tile where one fits,
// then one tile of all the rest, its last vector partial, so that no neuron
// takes a pass over the rows of its own (each pass waits on its chains of
// adds).
LANES_TARGET void forward_tiles(Layer& layer, const Layer& previous, std::size_t stride) {
  constexpr std::int32_t widest = FORWARD_TILE * LANES;
  const std::int32_t count = layer.neuron_count;
  std::int32_t first = 0;
  if (count >= widest) {
    ForwardTile<FORWARD_TILE>::run<false>(layer, previous, stride, 0, LANES);
    first = widest;
  }
  const std::int32_t rest = count - first;
  const std::int32_t vectors = (rest + LANES - 1) / LANES;
  const std::int32_t part = rest - (vectors - 1) * LANES;
  if (part == LANES) return forward_rest<false>(layer, previous, stride, first, vectors, part);
  forward_rest<true>(layer, previous, stride, first, vectors, part);
}

// layer: n neurons, previous: p neurons holding p × n weights. The sums go
// to previous's work row, and then the neurons fire.
LANES_TARGET void forward_lanes(Layer& layer, const Layer& previous) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = row_stride(previous, count);
  if (count < WIDE_FORWARD) return forward_tiles(layer, previous, stride);
  forward_rows(layer, previous, stride);
  const double* sums = work_row(previous, WORK_SUMS);
  for (std::int32_t to = 0; to < count; ++to)
    kind_fire<Others::INLINE>(layer.neurons[to], sums[to]);
}

// The output deltas with the derivative from the stored output.
LANES_TARGET double output_deltas_lanes(Layer& last, const double* targets) {
  return output_deltas_with(last, targets, kind_slope<Others::INLINE>);
}

}  // namespace
}  // namespace zembra
