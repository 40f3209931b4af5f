// The lane kernels, written once and included by each instruction-set file
// (kernels_sse2.cpp, kernels_avx2.cpp), which first defines LANES_TARGET (the
// function attribute of its set), LANES, Vec (a vector of LANES doubles),
// Part (which lanes of a vector to load), the vec_* operations on them and
// BACKWARD_TILE, and afterwards hands the five entry points to the dispatch
// as its KernelSet. Everything here has internal linkage, so each file gets
// its own copy compiled for its set. The dispatch has checked the guards.
//
// The entry points, and how each goes by the width of its layers:
//   forward_lanes          layer (n neurons) from previous: below WIDE_FORWARD
//                          neurons in column tiles with the sums in
//                          registers, a tile of 8 vectors of neurons where
//                          it fits, then one tile of the rest, its last
//                          vector partial; wider, whole rows FORWARD_ROWS at
//                          a time into sums that wait in previous's work row.
//   output_deltas_lanes    one neuron at a time.
//   backward_lanes         row tiles of BACKWARD_TILE vectors of rows (the
//                          instruction-set file's), then at most one of two
//                          vectors and of one, then one row at a time.
//   update_lanes           below NARROW_UPDATE neurons column by column; a
//                          short matrix (SHORT_MATRIX) of more than PANEL
//                          vectors of neurons in column blocks, each down
//                          every row; otherwise one row at a time from the
//                          last row up, while the bias chains move in
//                          registers (below): all of them up to PANEL vectors
//                          of neurons, in panels that take turns beyond.
//   backward_update_lanes  a next layer of NARROW_UPDATE neurons or more in
//                          one sweep over the matrix from the last row up: a
//                          row tile's deltas, as backward_lanes, then the
//                          update of its rows, as update_lanes; narrower, or
//                          a short matrix, as backward_lanes, then
//                          update_lanes.
//
// The update's bias chains. Each bias of the later layer moves once per row
// of the matrix, every move carrying the momentum of the one before it, with
// the same rate × delta each time: the chain depends on the number of rows,
// not on what they hold, while each weight's move depends only on its own
// entry. So the chains need not follow the rows. The sweep holds PANEL
// vectors of chains in registers and moves them once for each PANEL vectors
// of weights it updates, so that the chains' arithmetic runs in the time the
// weights take to stream past; after one move per row a panel is stored and
// the next one loaded. Every chain thus makes its moves in order, and every
// weight its one move, as in the reference loop. For the same reason the
// rows may go in any order: the update goes from the last row up, so that
// the rows it ends with, the first ones, are those the next forward pass
// begins with, and the joined sweep begins with the rows the forward pass
// has just read.
//
// Nothing here reorders a sum. Lanes are different neurons: in the forward
// pass and the update they are neighbouring neurons of the later layer, in
// the backward pass neighbouring rows; each lane's sum or chain runs one term
// at a time in the order of the reference loops. Vector multiplies and adds
// round exactly as scalar ones, and -ffp-contract=off keeps them unfused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../activation/activation.h"
#include "../network/records.h"
#include "kernel_set.h"
#include "train.h"

namespace zembra {
namespace {

// The widest register tile of the forward pass, in vectors of neurons (the
// instruction-set file gives BACKWARD_TILE, in vectors of rows).
constexpr int FORWARD_TILE = 8;
// Rows that the wide forward pass adds into the sums at a time: eight
// streams from memory at once draw more of its bandwidth than four.
constexpr int FORWARD_ROWS = 8;
// Layers from two widest tiles on take the forward pass in whole rows:
// narrower ones keep their sums in registers.
constexpr std::int32_t WIDE_FORWARD = 2 * FORWARD_TILE * LANES;
// Vectors of bias chains in registers at a time (three each: rate × delta,
// bias, bias change), at most.
constexpr int PANEL = 4;
// Vectors of columns a short matrix's update takes down the rows at a time.
constexpr int COLUMN_BLOCK = 4;
// Matrices of at most this many weights (weights and changes a quarter
// MiB, well inside a core's L2 cache) take their update in column blocks,
// which read every row once per block; larger ones stream the rows once.
constexpr std::int64_t SHORT_MATRIX = 16384;
// Layers narrower than this take their update column by column, each
// neuron's values in registers: a sweep's setup would cost more than its
// lanes save.
constexpr std::int32_t NARROW_UPDATE = 2 * LANES;

#define LANES_INLINE LANES_TARGET __attribute__((always_inline)) inline

// The tile ladder: from `first`, as many tiles of WIDEST × UNIT items as fit
// before `end`, then at most one tile each of WIDEST / 2, WIDEST / 4, ... 1
// times UNIT items. Tile<T>::run(args..., at) does the T × UNIT items from
// `at`. Returns where the tiles stop: fewer than UNIT items remain. Always
// inline, so that it costs what the loops written out in its caller would.
template <template <int> class Tile, int WIDEST, int UNIT, bool REPEAT = true, typename... Args>
LANES_INLINE std::int32_t tile_ladder(std::int32_t first, std::int32_t end, Args&... args) {
  constexpr std::int32_t width = WIDEST * UNIT;
  if constexpr (REPEAT) {
    for (; end - first >= width; first += width) Tile<WIDEST>::run(args..., first);
  } else if (end - first >= width) {
    Tile<WIDEST>::run(args..., first);
    first += width;
  }
  if constexpr (WIDEST > 1) {
    return tile_ladder<Tile, WIDEST / 2, UNIT, false>(first, end, args...);
  } else {
    return first;
  }
}

// Neuron_fire with the kind's formula inline: the same expression on the
// same net input, so the same bits, without a call through the pointer. The
// sigmoid, the kind nearly every network uses, is tested first. This and
// slope are scalar and need no attribute: they inline into any caller.
inline void fire(Neuron& neuron, double sum) {
  const double x = sum + neuron.bias;
  neuron.net_input = x;
  if (__builtin_expect(neuron.kind == ACT_SIGMOID, 1)) {
    neuron.output = formula::sigmoid(x);
  } else {
    neuron.output = activation_value(neuron.kind, x);
  }
}

// The derivative at the net input, from the output this step's forward pass
// has just stored.
inline double slope(const Neuron& neuron) {
  if (__builtin_expect(neuron.kind == ACT_SIGMOID, 1)) return formula::sigmoid_slope(neuron.output);
  return derivative_from_value(neuron.kind, neuron.net_input, neuron.output);
}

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
    for (std::int32_t to = first; to < end; ++to) fire(layer.neurons[to], lanes[to - first]);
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
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  if (count < WIDE_FORWARD) return forward_tiles(layer, previous, stride);
  forward_rows(layer, previous, stride);
  const double* sums = work_row(previous, WORK_SUMS);
  for (std::int32_t to = 0; to < count; ++to) fire(layer.neurons[to], sums[to]);
}

// The output deltas with the derivative from the stored output.
LANES_TARGET double output_deltas_lanes(Layer& last, const double* targets) {
  return output_deltas_with(last, targets, [](const Neuron& neuron) { return slope(neuron); });
}

// One row as the reference loop does it: the lanes' remainder.
LANES_TARGET void backward_one(Layer& layer, const Layer& next, std::size_t stride,
                               std::int32_t from) {
  const double* row = layer.weights + from * stride;
  const Neuron* targets = next.neurons;
  const std::int32_t to_count = next.neuron_count;
  double sum = 0.0;
  for (std::int32_t to = 0; to < to_count; ++to) sum = sum + row[to] * targets[to].delta;
  Neuron& neuron = layer.neurons[from];
  neuron.delta = slope(neuron) * sum;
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
    for (; count - to >= LANES; to += LANES) {
      Vec deltas[LANES];
      for (int c = 0; c < LANES; ++c) deltas[c] = vec_splat(next.neurons[to + c].delta);
      for (int v = 0; v < TILE; ++v) {
        Vec columns[LANES];
        vec_columns(block + v * LANES * stride + to, stride, columns);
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
      neuron.delta = slope(neuron) * lanes[q];
    }
  }
};

// layer: n neurons holding n × m weights, next: m neurons.
LANES_TARGET void backward_lanes(Layer& layer, const Layer& next) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(next.neuron_count + layer.row_padding);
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

// The values of the neurons of the later layer that the update carries from
// row to row, in the work rows of the layer holding the matrix: contiguous,
// so that the lanes load them as vectors, and padded to whole vectors, so
// that the last vector of chains may run over the end of the layer (its
// spare lanes move chains of zeros that nothing reads).
struct BiasChains {
  double* rate_deltas;
  double* biases;
  double* bias_changes;
};

inline BiasChains chains_of(const Layer& holder) {
  return {work_row(holder, WORK_RATE_DELTAS), work_row(holder, WORK_BIASES),
          work_row(holder, WORK_BIAS_CHANGES)};
}

// The chains of layer's neurons into the work rows, and back.
// Each field is read on its own, LANES neurons to a vector: the deltas have
// just been stored one at a time, and a vector load across such stores would
// wait for them to reach the cache. The work rows are written whole vectors,
// as the sweeps read them.
LANES_TARGET void chains_load(const Layer& layer, double rate, const BiasChains& chains) {
  const Vec rates = vec_splat(rate);
  std::int32_t to = 0;
  for (; layer.neuron_count - to >= LANES; to += LANES) {
    const Neuron* targets = layer.neurons + to;
    vec_store(chains.rate_deltas + to, vec_mul(rates, vec_field(targets, &Neuron::delta)));
    vec_store(chains.biases + to, vec_field(targets, &Neuron::bias));
    vec_store(chains.bias_changes + to, vec_field(targets, &Neuron::bias_change));
  }
  for (; to < layer.neuron_count; ++to) {
    const Neuron& target = layer.neurons[to];
    chains.rate_deltas[to] = rate * target.delta;
    chains.biases[to] = target.bias;
    chains.bias_changes[to] = target.bias_change;
  }
}

LANES_TARGET void chains_store(Layer& layer, const BiasChains& chains) {
  for (std::int32_t to = 0; to < layer.neuron_count; ++to) {
    Neuron& target = layer.neurons[to];
    target.bias = chains.biases[to];
    target.bias_change = chains.bias_changes[to];
  }
}

// One move of a vector of chains: the bias step, formed in full, is added to
// the bias and becomes the last change.
LANES_INLINE void chain_move(Vec rate_delta, Vec momentums, Vec& bias, Vec& bias_change) {
  const Vec bias_step = vec_add(rate_delta, vec_mul(momentums, bias_change));
  bias = vec_add(bias_step, bias);
  bias_change = bias_step;
}

// One vector of weights and their changes.
LANES_INLINE void weights_move(double* weight, double* change, Vec rate_delta, Vec source,
                               Vec momentums) {
  const Vec weight_step =
      vec_add(vec_mul(rate_delta, source), vec_mul(momentums, vec_load(change)));
  vec_store(weight, vec_add(weight_step, vec_load(weight)));
  vec_store(change, weight_step);
}

LANES_INLINE void weights_move(double* weight, double* change, const double* rate_delta, Vec source,
                               Vec momentums) {
  weights_move(weight, change, vec_load(rate_delta), source, momentums);
}

// One weight and its change, and one move of a bias chain: the scalar forms
// of weights_move and chain_move.
inline void weight_move(double& weight, double& change, double rate_delta, double source,
                        double momentum) {
  const double weight_step = (rate_delta * source) + (momentum * change);
  weight = weight_step + weight;
  change = weight_step;
}

inline void bias_move(double rate_delta, double momentum, double& bias, double& bias_change) {
  const double bias_step = rate_delta + (momentum * bias_change);
  bias = bias_step + bias;
  bias_change = bias_step;
}

// The `tail` columns (fewer than LANES) from `weight` on, from the last back:
// unrolled, with no loop for the compiler to vectorise behind run-time checks.
LANES_INLINE void tail_move(double* weight, double* change, const double* rate_delta, double source,
                            double momentum, std::int32_t tail) {
#pragma GCC unroll 8
  for (int k = LANES - 2; k >= 0; --k) {
    if (k < tail) weight_move(weight[k], change[k], rate_delta[k], source, momentum);
  }
}

// How a sweep cuts each row of `count` weights: `whole` vectors, of which
// `groups` groups of a panel's width come with a panel move each, and `tail`
// columns past the last whole vector.
struct RowCut {
  std::int32_t count, whole, groups, tail;
};

inline RowCut row_cut(std::int32_t count, std::int32_t group, std::int32_t groups) {
  const std::int32_t whole = count / LANES;
  const std::int32_t most = whole / group;
  return {count, whole, groups < most ? groups : most, count - whole * LANES};
}

// The weights of one row, from its end back, so that a sweep from the last
// row up reads memory in one falling stream: each weight once, and after
// each `group` vectors of weights (and after the columns past the last whole
// vector) a call of moved(). The weights need not meet the chains that move
// beside them: only the number of moves counts.
template <int GROUP, typename Moved>
LANES_INLINE void row_move(const Layer& previous, std::size_t stride, const RowCut& cut,
                           const double* rate_deltas, Vec momentums, double momentum,
                           std::int32_t from, Moved& moved) {
  const double source = previous.neurons[from].output;
  const Vec sources = vec_splat(source);
  const std::int32_t end = cut.whole * LANES;
  double* weight = previous.weights + from * stride + end;
  double* change = previous.weight_changes + from * stride + end;
  const double* rate_delta = rate_deltas + end;
  tail_move(weight, change, rate_delta, source, momentum, cut.tail);
  for (std::int32_t v = cut.whole - cut.groups * GROUP; v > 0; --v) {
    weight -= LANES, change -= LANES, rate_delta -= LANES;
    weights_move(weight, change, rate_delta, sources, momentums);
  }
  for (std::int32_t g = cut.groups; g > 0; --g) {
    weight -= GROUP * LANES, change -= GROUP * LANES, rate_delta -= GROUP * LANES;
#pragma GCC unroll 8
    for (int q = GROUP - 1; q >= 0; --q) {
      weights_move(weight + q * LANES, change + q * LANES, rate_delta + q * LANES, sources,
                   momentums);
    }
    moved.move();
  }
}

// A layer of at most PANEL vectors of neurons: every chain in registers for
// the whole sweep, one move per row.
template <int VECTORS>
struct NarrowSweep {
  BiasChains chains;
  Vec momentums;
  RowCut cut;
  Vec rate_delta[VECTORS], bias[VECTORS], bias_change[VECTORS];

  // Unrolled here, before the compiler can turn these loops into copies of
  // memory and keep the chains in memory for them.
  LANES_INLINE void start(const BiasChains& of, std::int32_t neurons, std::int32_t,
                          double momentum) {
    chains = of;
    momentums = vec_splat(momentum);
    cut = row_cut(neurons, VECTORS, 0);
#pragma GCC unroll 8
    for (int v = 0; v < VECTORS; ++v) {
      rate_delta[v] = vec_load(chains.rate_deltas + v * LANES);
      bias[v] = vec_load(chains.biases + v * LANES);
      bias_change[v] = vec_load(chains.bias_changes + v * LANES);
    }
  }

  LANES_INLINE void finish() {
#pragma GCC unroll 8
    for (int v = 0; v < VECTORS; ++v) {
      vec_store(chains.biases + v * LANES, bias[v]);
      vec_store(chains.bias_changes + v * LANES, bias_change[v]);
    }
  }

  LANES_INLINE void move() {
#pragma GCC unroll 8
    for (int v = 0; v < VECTORS; ++v) chain_move(rate_delta[v], momentums, bias[v], bias_change[v]);
  }

  // The first WHOLE vectors of a row, from the last back.
  template <int WHOLE>
  LANES_INLINE void weights_unrolled(double* weight, double* change, Vec sources) {
#pragma GCC unroll 8
    for (int v = WHOLE - 1; v >= 0; --v) {
      weights_move(weight + v * LANES, change + v * LANES, rate_delta[v], sources, momentums);
    }
  }

  // Row `from` of the matrix previous holds, into `count` neurons: its
  // weights, then one move of every chain.
  LANES_INLINE void row(const Layer& previous, std::size_t stride, double momentum,
                        std::int32_t from) {
    // The row unrolled, its rates × deltas from the registers the chains
    // use: every vector whole, or the last one cut to the tail's columns.
    const double source = previous.neurons[from].output;
    const Vec sources = vec_splat(source);
    double* weight = previous.weights + from * stride;
    double* change = previous.weight_changes + from * stride;
    if (cut.tail == 0) {
      weights_unrolled<VECTORS>(weight, change, sources);
    } else {
      constexpr std::int32_t end = (VECTORS - 1) * LANES;
      tail_move(weight + end, change + end, chains.rate_deltas + end, source, momentum, cut.tail);
      weights_unrolled<VECTORS - 1>(weight, change, sources);
    }
    move();
  }
};

// Wider layers: panels of PANEL vectors of chains take turns in registers,
// each making all its moves before the next is loaded; one panel move for
// each PANEL vectors of weights, so that the chains' arithmetic runs in the
// time the weights take to stream past. The vectors after the last whole
// panel (the tail) stay in the work rows and move once per row.
struct PanelSweep {
  BiasChains chains;
  Vec momentums;
  std::int32_t vectors;  // vectors of chains, the last one possibly partial
  std::int32_t panels;   // whole panels
  std::int32_t moves_each;
  std::int32_t panel;  // the panel in registers
  std::int32_t left;   // moves it still needs
  std::int32_t first;  // its first neuron
  RowCut cut;
  // The panel's rates × deltas are read from the work row at each move,
  // which leaves registers for the weights.
  Vec bias[PANEL], bias_change[PANEL];

  LANES_INLINE void load() {
#pragma GCC unroll 8
    for (int v = 0; v < PANEL; ++v) {
      bias[v] = vec_load(chains.biases + first + v * LANES);
      bias_change[v] = vec_load(chains.bias_changes + first + v * LANES);
    }
  }

  LANES_INLINE void store() {
#pragma GCC unroll 8
    for (int v = 0; v < PANEL; ++v) {
      vec_store(chains.biases + first + v * LANES, bias[v]);
      vec_store(chains.bias_changes + first + v * LANES, bias_change[v]);
    }
  }

  // neurons: the layer fed, more than PANEL vectors; rows: the moves every
  // chain makes.
  LANES_INLINE void start(const BiasChains& of, std::int32_t neurons, std::int32_t rows,
                          double momentum) {
    chains = of;
    momentums = vec_splat(momentum);
    vectors = (neurons + LANES - 1) / LANES;
    panels = vectors / PANEL;
    moves_each = rows;
    panel = 0;
    left = rows;
    first = 0;
    cut = row_cut(neurons, PANEL, panels);
    load();
  }

  void finish() {}

  // One move of the panel in registers, and the next panel after its last.
  LANES_INLINE void move() {
    const double* rate_delta = chains.rate_deltas + first;
#pragma GCC unroll 8
    for (int v = 0; v < PANEL; ++v) {
      chain_move(vec_load(rate_delta + v * LANES), momentums, bias[v], bias_change[v]);
    }
    if (--left == 0) {
      store();
      left = moves_each;
      first += PANEL * LANES;
      if (++panel < panels) load();
    }
  }

  // Row `from` of the matrix previous holds, into `count` neurons: its
  // weights with a panel move beside each PANEL vectors of them, then one
  // move of the tail. The last vector of chains may stand for a partial
  // vector of weights, so the whole panels' width of weights may fall one
  // vector short: that panel move comes on its own.
  LANES_INLINE void row(const Layer& previous, std::size_t stride, double momentum,
                        std::int32_t from) {
    row_move<PANEL>(previous, stride, cut, chains.rate_deltas, momentums, momentum, from, *this);
    if (cut.groups < panels) move();
    for (std::int32_t v = panels * PANEL; v < vectors; ++v) {
      const std::int32_t to = v * LANES;
      Vec tail_bias = vec_load(chains.biases + to),
          tail_change = vec_load(chains.bias_changes + to);
      chain_move(vec_load(chains.rate_deltas + to), momentums, tail_bias, tail_change);
      vec_store(chains.biases + to, tail_bias);
      vec_store(chains.bias_changes + to, tail_change);
    }
  }
};

// layer: N neurons, previous: P neurons holding P × N weights; every row from
// the last up.
template <typename Sweep>
LANES_TARGET void update_sweep(Layer& layer, const Layer& previous, double rate, double momentum) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  const BiasChains chains = chains_of(previous);
  chains_load(layer, rate, chains);
  Sweep sweep;
  sweep.start(chains, count, previous.neuron_count, momentum);
  for (std::int32_t from = previous.neuron_count - 1; from >= 0; --from) {
    sweep.row(previous, stride, momentum, from);
  }
  sweep.finish();
  chains_store(layer, chains);
}

// TILE vectors of rows of layer from `first` on, or one row for TILE 0:
// their deltas, from the old weights, and then the update of those rows,
// from the last up, while they are still in cache.
template <int TILE, typename Sweep>
LANES_INLINE void backward_update_tile(Layer& layer, const Layer& next, std::size_t stride,
                                       Sweep& sweep, double momentum, std::int32_t first) {
  std::int32_t rows = 1;
  if constexpr (TILE == 0) {
    backward_one(layer, next, stride, first);
  } else {
    BackwardTile<TILE>::run(layer, next, stride, first);
    rows = TILE * LANES;
  }
  for (std::int32_t from = first + rows - 1; from >= first; --from) {
    sweep.row(layer, stride, momentum, from);
  }
}

// The backward pass of layer and the update of next (its biases and the
// weights that layer holds) in one sweep over layer's matrices, so that the
// weights are read once instead of twice. The two touch different values:
// the backward pass reads weights and next's deltas and writes layer's
// deltas, which this update does not read, and each row's weights change only
// after that row's deltas are formed. A tile of rows at a time, its deltas
// and then the update of its rows while they are still in cache: the rows
// past the last whole tile first, in smaller tiles and one at a time, then
// the whole tiles from the last up. layer: n neurons holding n × m weights,
// next: m neurons.
template <typename Sweep>
LANES_TARGET void backward_update_sweep(Layer& layer, Layer& next, double rate, double momentum) {
  const std::int32_t rows = layer.neuron_count;
  const std::int32_t count = next.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + layer.row_padding);
  const BiasChains chains = chains_of(layer);
  chains_load(next, rate, chains);
  Sweep sweep;
  sweep.start(chains, count, rows, momentum);
  constexpr std::int32_t widest = BACKWARD_TILE * LANES;
  const std::int32_t whole = rows / widest * widest;
  std::int32_t from = whole;
  if constexpr (BACKWARD_TILE > 2) {
    if (rows - from >= 2 * LANES) {
      backward_update_tile<2>(layer, next, stride, sweep, momentum, from);
      from += 2 * LANES;
    }
  }
  for (; rows - from >= LANES; from += LANES) {
    backward_update_tile<1>(layer, next, stride, sweep, momentum, from);
  }
  for (; from < rows; ++from) backward_update_tile<0>(layer, next, stride, sweep, momentum, from);
  for (std::int32_t first = whole - widest; first >= 0; first -= widest) {
    backward_update_tile<BACKWARD_TILE>(layer, next, stride, sweep, momentum, first);
  }
  sweep.finish();
  chains_store(next, chains);
}

// The sweep for a layer of `count` neurons, at least NARROW_UPDATE (two
// vectors): all its chains in registers up to PANEL vectors of them, panels
// beyond.
template <template <typename> class Pass, typename... Args>
LANES_INLINE void with_sweep(std::int32_t count, Args&... args) {
  switch ((count + LANES - 1) / LANES) {
    case 0:
    case 1:
    case 2: return Pass<NarrowSweep<2>>::run(args...);
    case 3: return Pass<NarrowSweep<3>>::run(args...);
    case 4: return Pass<NarrowSweep<4>>::run(args...);
    default: return Pass<PanelSweep>::run(args...);
  }
}

// Out of line, so that the dispatch on the width costs no frame of the
// sweeps' size.
template <typename Sweep>
struct UpdatePass {
  LANES_TARGET __attribute__((noinline)) static void run(Layer& layer, const Layer& previous,
                                                         double rate, double momentum) {
    update_sweep<Sweep>(layer, previous, rate, momentum);
  }
};

template <typename Sweep>
struct BackwardUpdatePass {
  LANES_TARGET __attribute__((noinline)) static void run(Layer& layer, Layer& next, double rate,
                                                         double momentum) {
    backward_update_sweep<Sweep>(layer, next, rate, momentum);
  }
};

// Short matrices, which the caches hold whole: blocks of VECTORS vectors of
// columns, each block down every row with its chains in registers, one move
// per row. The chains never leave registers within a block and the rows are
// short, so no panel needs loading or storing halfway through the rows.
template <int VECTORS>
struct ColumnBlock {
  LANES_TARGET static void run(const Layer& previous, std::size_t stride, const BiasChains& chains,
                               const Vec& momentums, std::int32_t first) {
    Vec rate_delta[VECTORS], bias[VECTORS], bias_change[VECTORS];
#pragma GCC unroll 8
    for (int v = 0; v < VECTORS; ++v) {
      rate_delta[v] = vec_load(chains.rate_deltas + first + v * LANES);
      bias[v] = vec_load(chains.biases + first + v * LANES);
      bias_change[v] = vec_load(chains.bias_changes + first + v * LANES);
    }
    double* weight = previous.weights + first;
    double* change = previous.weight_changes + first;
    const Neuron* sources = previous.neurons;
    const std::int32_t rows = previous.neuron_count;
    for (std::int32_t from = 0; from < rows; ++from, weight += stride, change += stride) {
      const Vec source = vec_splat(sources[from].output);
#pragma GCC unroll 8
      for (int v = 0; v < VECTORS; ++v) {
        weights_move(weight + v * LANES, change + v * LANES, rate_delta[v], source, momentums);
        chain_move(rate_delta[v], momentums, bias[v], bias_change[v]);
      }
    }
#pragma GCC unroll 8
    for (int v = 0; v < VECTORS; ++v) {
      vec_store(chains.biases + first + v * LANES, bias[v]);
      vec_store(chains.bias_changes + first + v * LANES, bias_change[v]);
    }
  }
};

// layer: N neurons, previous: P neurons holding P × N weights, a short
// matrix: column blocks over the whole vectors of columns, then the columns
// past them one at a time, their chains in the work rows all the same.
LANES_TARGET __attribute__((noinline)) void update_blocks(Layer& layer, const Layer& previous,
                                                          double rate, double momentum) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  const BiasChains chains = chains_of(previous);
  chains_load(layer, rate, chains);
  const Vec momentums = vec_splat(momentum);
  std::int32_t to =
      tile_ladder<ColumnBlock, COLUMN_BLOCK, LANES>(0, count, previous, stride, chains, momentums);
  const Neuron* sources = previous.neurons;
  const std::int32_t rows = previous.neuron_count;
  for (; to < count; ++to) {
    const double rate_delta = chains.rate_deltas[to];
    double bias = chains.biases[to], bias_change = chains.bias_changes[to];
    double* weight = previous.weights + to;
    double* change = previous.weight_changes + to;
    for (std::int32_t from = 0; from < rows; ++from, weight += stride, change += stride) {
      bias_move(rate_delta, momentum, bias, bias_change);
      weight_move(*weight, *change, rate_delta, sources[from].output, momentum);
    }
    chains.biases[to] = bias;
    chains.bias_changes[to] = bias_change;
  }
  chains_store(layer, chains);
}

// One neuron of the later layer, its bias chain and the column of weights
// into it, with the neuron's values held in registers: layers narrower than
// two vectors, where a sweep's setup would cost more than its lanes save.
LANES_TARGET void update_column(Layer& layer, const Layer& previous, std::size_t stride,
                                std::int32_t to, double rate, double momentum) {
  Neuron& target = layer.neurons[to];
  const double rate_delta = rate * target.delta;
  double bias = target.bias, bias_change = target.bias_change;
  double* weight = previous.weights + to;
  double* change = previous.weight_changes + to;
  const Neuron* sources = previous.neurons;
  const std::int32_t from_count = previous.neuron_count;
  for (std::int32_t from = 0; from < from_count; ++from, weight += stride, change += stride) {
    bias_move(rate_delta, momentum, bias, bias_change);
    weight_move(*weight, *change, rate_delta, sources[from].output, momentum);
  }
  target.bias = bias;
  target.bias_change = bias_change;
}

// Whether the matrix previous holds into layer is short (SHORT_MATRIX).
inline bool short_matrix(const Layer& layer, const Layer& previous) {
  return static_cast<std::int64_t>(layer.neuron_count) * previous.neuron_count <= SHORT_MATRIX;
}

// layer: N neurons, previous: P neurons holding P × N weights.
LANES_TARGET void update_lanes(Layer& layer, const Layer& previous, double rate, double momentum) {
  const std::int32_t count = layer.neuron_count;
  if (count > PANEL * LANES && short_matrix(layer, previous)) {
    return update_blocks(layer, previous, rate, momentum);
  }
  if (count >= NARROW_UPDATE) return with_sweep<UpdatePass>(count, layer, previous, rate, momentum);
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  for (std::int32_t to = 0; to < count; ++to) {
    update_column(layer, previous, stride, to, rate, momentum);
  }
}

// layer: n neurons holding n × m weights, next: m neurons.
// A short matrix stays in cache between the two passes, so joining them
// saves no reads; apart, its update takes column blocks or a narrow sweep
// without the joined sweep's row tiles.
LANES_TARGET void backward_update_lanes(Layer& layer, Layer& next, double rate, double momentum) {
  if (next.neuron_count >= NARROW_UPDATE && !short_matrix(next, layer)) {
    return with_sweep<BackwardUpdatePass>(next.neuron_count, layer, next, rate, momentum);
  }
  backward_lanes(layer, next);
  update_lanes(next, layer, rate, momentum);
}

#undef LANES_INLINE

}  // namespace
}  // namespace zembra
