// The lane kernels' update of biases and weights: a body of code that each
// instruction-set file includes after its definitions (lane_common.h states
// and checks them). Entry point: update_lanes.
//
//   path                      reference loop       shapes
//   update_columns            Layer_update         layers fed of COLUMN_UPDATE
//     (n <= COLUMN_UPDATE)                         and one more
//   update_blocks             Layer_update         PANEL·L + 1 and wider
//     (n > PANEL·L, short)                         behind SHORT_MATRIX / n rows
//   UpdatePass: NarrowSweep   Layer_update         COLUMN_UPDATE + 1, L ± 1,
//     (n <= PANEL·L) or                            PANEL·L ± 1, and wider
//     PanelSweep (wider, not                       behind SHORT_MATRIX / n + 1
//     short)                                       rows: whole and partial
//                                                  last vectors and panels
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
// begins with.
//
// The chains and the moves are lane_chains.h's.
#pragma once

#include "lane_chains.h"
#include "lane_common.h"

namespace zembra {
namespace {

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
  const std::size_t stride = row_stride(previous, count);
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

static_assert(PANEL == 4, "with_sweep names a narrow sweep for each width up to PANEL vectors");

// The sweep for a layer of `count` neurons, more than COLUMN_UPDATE: all
// its chains in registers up to PANEL vectors of them, panels beyond.
template <template <typename> class Pass, typename... Args>
LANES_INLINE void with_sweep(std::int32_t count, Args&... args) {
  switch ((count + LANES - 1) / LANES) {
    case 0:
    case 1:
      // No layer that takes a sweep fits one vector when COLUMN_UPDATE fills it.
      if constexpr (COLUMN_UPDATE < LANES) return Pass<NarrowSweep<1>>::run(args...);
      [[fallthrough]];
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
  const std::size_t stride = row_stride(previous, count);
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

// The update of a layer of COLUMN_UPDATE neurons or fewer: each neuron's bias
// chain and the column of weights into it, its values held in registers.
LANES_TARGET void update_columns(Layer& layer, const Layer& previous, double rate,
                                 double momentum) {
  const std::size_t stride = row_stride(previous, layer.neuron_count);
  const Neuron* sources = previous.neurons;
  const std::int32_t from_count = previous.neuron_count;
  for (std::int32_t to = 0; to < layer.neuron_count; ++to) {
    Neuron& target = layer.neurons[to];
    const double rate_delta = rate * target.delta;
    double bias = target.bias, bias_change = target.bias_change;
    double* weight = previous.weights + to;
    double* change = previous.weight_changes + to;
    for (std::int32_t from = 0; from < from_count; ++from, weight += stride, change += stride) {
      bias_move(rate_delta, momentum, bias, bias_change);
      weight_move(*weight, *change, rate_delta, sources[from].output, momentum);
    }
    target.bias = bias;
    target.bias_change = bias_change;
  }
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
  if (count <= COLUMN_UPDATE) return update_columns(layer, previous, rate, momentum);
  with_sweep<UpdatePass>(count, layer, previous, rate, momentum);
}

}  // namespace
}  // namespace zembra
