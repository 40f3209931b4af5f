// The lane kernels, written once and included by each instruction-set file
// (kernels_sse2.cpp, kernels_avx2.cpp), which first defines LANES_TARGET (the
// function attribute of its set), LANES, Vec (a vector of LANES doubles) and
// the vec_* operations on it, and afterwards hands the five entry points to
// the dispatch as its KernelSet. Everything here has internal linkage, so
// each file gets its own copy compiled for its set. The dispatch has checked
// the guards.
//
// The entry points, and how each goes by the width of its layers:
//   forward_lanes          layer (n neurons) from previous: below WIDE_FORWARD
//                          neurons in column tiles, the tile ladder of 8, 4,
//                          2, 1 vectors of neurons, then one neuron at a time;
//                          wider, chunks of CHUNK neurons read in blocks of
//                          BLOCK_ROWS rows with the sums waiting on the stack,
//                          and the rest in column tiles.
//   output_deltas_lanes    one neuron at a time.
//   backward_lanes         row tiles, the ladder of 4, 2, 1 vectors of rows,
//                          then one row at a time.
//   update_lanes           below WIDE_UPDATE neurons column by column; wider,
//                          chunks of CHUNK neurons whose bias chains wait on
//                          the stack while the rows stream past, 8, 4, 2, 1
//                          rows a call.
//   backward_update_lanes  a next layer of WIDE_UPDATE to CHUNK neurons in one
//                          sweep over the matrix, row tiles as backward_lanes;
//                          any other width as backward_lanes, then
//                          update_lanes.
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

// The widest register tiles, in vectors: of neurons in the forward pass, of
// rows in the backward pass.
constexpr int FORWARD_TILE = 8;
constexpr int BACKWARD_TILE = 4;
// Rows of the matrix that a blocked forward pass and an update take at a time.
constexpr int BLOCK_ROWS = 8;
// Layers from two widest tiles on take the forward pass in blocks, and from
// two vectors on the update in chunks: narrower ones would pay more for the
// buffers than they save.
constexpr std::int32_t WIDE_FORWARD = 2 * FORWARD_TILE * LANES;
constexpr std::int32_t WIDE_UPDATE = 2 * LANES;

// The tile ladder: from `first`, as many tiles of WIDEST × UNIT items as fit
// before `end`, then at most one tile each of WIDEST / 2, WIDEST / 4, ... 1
// times UNIT items. Tile<T>::run(args..., at) does the T × UNIT items from
// `at`. Returns where the tiles stop: fewer than UNIT items remain. Always
// inline, so that it costs what the loops written out in its caller would.
template <template <int> class Tile, int WIDEST, int UNIT, bool REPEAT = true, typename... Args>
LANES_TARGET __attribute__((always_inline)) inline std::int32_t tile_ladder(std::int32_t first,
                                                                            std::int32_t end,
                                                                            Args&... args) {
  constexpr std::int32_t width = WIDEST * UNIT;
  if constexpr (REPEAT) {
    for (; first + width <= end; first += width) Tile<WIDEST>::run(args..., first);
  } else if (first + width <= end) {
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

// One neuron of the later layer, as the reference loop does it: the lanes'
// remainder.
LANES_TARGET void forward_one(Layer& layer, const Layer& previous, std::size_t stride,
                              std::int32_t to) {
  const Neuron* sources = previous.neurons;
  const double* column = previous.weights + to;
  const std::int32_t from_count = previous.neuron_count;
  double sum = 0.0;
  for (std::int32_t from = 0; from < from_count; ++from, column += stride) {
    sum = sum + *column * sources[from].output;
  }
  fire(layer.neurons[to], sum);
}

// TILE × LANES neighbouring neurons from `first` on. The source neuron is the
// outer loop, so each step reads a contiguous piece of one row.
template <int TILE>
struct ForwardTile {
  LANES_TARGET static void run(Layer& layer, const Layer& previous, std::size_t stride,
                               std::int32_t first) {
    Vec sums[TILE];
    for (int v = 0; v < TILE; ++v) sums[v] = vec_zero();
    const double* row = previous.weights + first;
    const Neuron* sources = previous.neurons;
    const std::int32_t from_count = previous.neuron_count;
    for (std::int32_t from = 0; from < from_count; ++from, row += stride) {
      const Vec source = vec_splat(sources[from].output);
      for (int v = 0; v < TILE; ++v) {
        sums[v] = vec_add(sums[v], vec_mul(vec_load(row + v * LANES), source));
      }
    }
    double lanes[TILE * LANES];
    for (int v = 0; v < TILE; ++v) vec_store(lanes + v * LANES, sums[v]);
    for (int q = 0; q < TILE * LANES; ++q) fire(layer.neurons[first + q], lanes[q]);
  }
};

// Neurons first .. first + columns - 1 (a multiple of the widest tile) in
// register tiles, BLOCK_ROWS source neurons at a time: the running sums wait
// in `sums` between blocks of rows, so that the matrix is read in BLOCK_ROWS
// streams that run along the rows instead of one column tile at a time down
// the whole matrix. Each sum still takes its terms in ascending source order.
// The first block starts the sums, so previous must have a neuron.
LANES_TARGET void forward_blocked(Layer& layer, const Layer& previous, std::size_t stride,
                                  std::int32_t first, std::int32_t columns, double* sums) {
  const std::int32_t from_count = previous.neuron_count;
  for (std::int32_t from = 0; from < from_count; from += BLOCK_ROWS) {
    const std::int32_t rows = from + BLOCK_ROWS <= from_count ? BLOCK_ROWS : from_count - from;
    for (std::int32_t to = 0; to < columns; to += FORWARD_TILE * LANES) {
      Vec acc[FORWARD_TILE];
      for (int v = 0; v < FORWARD_TILE; ++v)
        acc[v] = from == 0 ? vec_zero() : vec_load(sums + to + v * LANES);
      const double* row = previous.weights + from * stride + first + to;
      for (std::int32_t r = 0; r < rows; ++r, row += stride) {
        const Vec source = vec_splat(previous.neurons[from + r].output);
        for (int v = 0; v < FORWARD_TILE; ++v) {
          acc[v] = vec_add(acc[v], vec_mul(vec_load(row + v * LANES), source));
        }
      }
      for (int v = 0; v < FORWARD_TILE; ++v) vec_store(sums + to + v * LANES, acc[v]);
    }
  }
  for (std::int32_t to = 0; to < columns; ++to) fire(layer.neurons[first + to], sums[to]);
}

// Wide layers: all neurons but the remainder of the widest tile, blocked as
// above, the sums in previous's work row. Returns the neurons done.
LANES_TARGET std::int32_t forward_wide(Layer& layer, const Layer& previous, std::size_t stride) {
  constexpr std::int32_t tile = FORWARD_TILE * LANES;
  const std::int32_t blocked = layer.neuron_count / tile * tile;
  forward_blocked(layer, previous, stride, 0, blocked, work_row(previous, WORK_SUMS));
  return blocked;
}

// layer: n neurons, previous: p neurons holding p × n weights. Behind a layer
// of no neurons the column tiles give each neuron its bias alone, as the
// reference loop does; the blocked path needs a row to start its sums from.
LANES_TARGET void forward_lanes(Layer& layer, const Layer& previous) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  const bool wide = count >= WIDE_FORWARD && previous.neuron_count > 0;
  std::int32_t to = wide ? forward_wide(layer, previous, stride) : 0;
  to = tile_ladder<ForwardTile, FORWARD_TILE, LANES>(to, count, layer, previous, stride);
  for (; to < count; ++to) forward_one(layer, previous, stride, to);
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
// its own: vec_column_pair turns two columns of LANES rows into two vectors.
template <int TILE>
struct BackwardTile {
  LANES_TARGET static void run(Layer& layer, const Layer& next, std::size_t stride,
                               std::int32_t first) {
    Vec sums[TILE];
    for (int v = 0; v < TILE; ++v) sums[v] = vec_zero();
    const double* block = layer.weights + first * stride;
    const std::int32_t count = next.neuron_count;
    std::int32_t to = 0;
    for (; to + 2 <= count; to += 2) {
      const Vec delta0 = vec_splat(next.neurons[to].delta);
      const Vec delta1 = vec_splat(next.neurons[to + 1].delta);
      for (int v = 0; v < TILE; ++v) {
        Vec column0, column1;
        vec_column_pair(block + v * LANES * stride + to, stride, column0, column1);
        sums[v] = vec_add(sums[v], vec_mul(column0, delta0));
        sums[v] = vec_add(sums[v], vec_mul(column1, delta1));
      }
    }
    if (to < count) {
      const Vec delta0 = vec_splat(next.neurons[to].delta);
      for (int v = 0; v < TILE; ++v) {
        sums[v] =
            vec_add(sums[v], vec_mul(vec_column(block + v * LANES * stride + to, stride), delta0));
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
  std::int32_t from =
      tile_ladder<BackwardTile, BACKWARD_TILE, LANES>(0, count, layer, next, stride);
  for (; from < count; ++from) backward_one(layer, next, stride, from);
}

// One neuron of the later layer, its bias chain and the column of weights
// into it, with the neuron's values held in registers: narrow layers, where
// the lanes would cost more than they save.
LANES_TARGET void update_column(Layer& layer, const Layer& previous, std::size_t stride,
                                std::int32_t to, double rate, double momentum) {
  Neuron& target = layer.neurons[to];
  const double delta = target.delta;
  double bias = target.bias, bias_change = target.bias_change;
  double* weight = previous.weights + to;
  double* change = previous.weight_changes + to;
  const Neuron* sources = previous.neurons;
  const std::int32_t from_count = previous.neuron_count;
  for (std::int32_t from = 0; from < from_count; ++from, weight += stride, change += stride) {
    const double bias_step = (rate * delta) + (momentum * bias_change);
    bias = bias_step + bias;
    bias_change = bias_step;
    const double weight_step = ((rate * delta) * sources[from].output) + (momentum * *change);
    *weight = weight_step + *weight;
    *change = weight_step;
  }
  target.bias = bias;
  target.bias_change = bias_change;
}

// The values of a chunk of neurons of the later layer that the update
// carries from row to row, contiguous so that the lanes load them as vectors.
struct BiasChains {
  double* rate_deltas;
  double* biases;
  double* bias_changes;
};

// ROWS neighbouring rows from `from` on, across columns first .. first +
// columns - 1: each weight once, and each of those neurons' bias chains ROWS
// moves further, in row order as in the reference loop. The matrices are read
// and written row after row, in the order the prefetchers like; the bias
// chains, which need no memory, run in the time the weights take to arrive.
template <int ROWS>
struct UpdateRows {
  LANES_TARGET static void run(const Layer& previous, std::size_t stride, std::int32_t first,
                               std::int32_t columns, const BiasChains& chains, double momentum,
                               std::int32_t from) {
    // In locals: the vector stores below may alias anything, and would make
    // the compiler load the chains' pointers again after each one.
    const double* const rate_deltas = chains.rate_deltas;
    double* const biases = chains.biases;
    double* const bias_changes = chains.bias_changes;
    const Vec momentums = vec_splat(momentum);
    Vec sources[ROWS];
    for (int r = 0; r < ROWS; ++r) sources[r] = vec_splat(previous.neurons[from + r].output);
    double* weights = previous.weights + from * stride + first;
    double* changes = previous.weight_changes + from * stride + first;
    std::int32_t to = 0;
    for (; to + LANES <= columns; to += LANES) {
      const Vec rate_delta = vec_load(rate_deltas + to);
      Vec bias = vec_load(biases + to), bias_change = vec_load(bias_changes + to);
      for (int r = 0; r < ROWS; ++r) {
        const Vec bias_step = vec_add(rate_delta, vec_mul(momentums, bias_change));
        bias = vec_add(bias_step, bias);
        bias_change = bias_step;
        double* weight = weights + r * stride + to;
        double* change = changes + r * stride + to;
        const Vec weight_step =
            vec_add(vec_mul(rate_delta, sources[r]), vec_mul(momentums, vec_load(change)));
        vec_store(weight, vec_add(weight_step, vec_load(weight)));
        vec_store(change, weight_step);
      }
      vec_store(biases + to, bias);
      vec_store(bias_changes + to, bias_change);
    }
    for (; to < columns; ++to) {
      const double rate_delta = rate_deltas[to];
      double bias = biases[to], bias_change = bias_changes[to];
      for (int r = 0; r < ROWS; ++r) {
        const double bias_step = rate_delta + (momentum * bias_change);
        bias = bias_step + bias;
        bias_change = bias_step;
        const std::size_t x = r * stride + to;
        const double weight_step =
            (rate_delta * previous.neurons[from + r].output) + (momentum * changes[x]);
        weights[x] = weight_step + weights[x];
        changes[x] = weight_step;
      }
      biases[to] = bias;
      bias_changes[to] = bias_change;
    }
  }
};

// Rows from .. end - 1 across the chunk: BLOCK_ROWS a call where there are,
// then 4, 2, 1. Each column's bias vectors are loaded and stored once per
// call, and eight rows a call measured about 4% faster than four on the
// middle shapes; the moves stay in row order.
LANES_TARGET void update_block(const Layer& previous, std::size_t stride, std::int32_t first,
                               std::int32_t columns, const BiasChains& chains, double momentum,
                               std::int32_t from, std::int32_t end) {
  tile_ladder<UpdateRows, BLOCK_ROWS, 1>(from, end, previous, stride, first, columns, chains,
                                         momentum);
}

// The chains of neurons first .. first + columns - 1 of layer into the
// buffers, and back.
LANES_TARGET void chains_load(const Layer& layer, std::int32_t first, std::int32_t columns,
                              double rate, const BiasChains& chains) {
  for (std::int32_t to = 0; to < columns; ++to) {
    const Neuron& target = layer.neurons[first + to];
    chains.rate_deltas[to] = rate * target.delta;
    chains.biases[to] = target.bias;
    chains.bias_changes[to] = target.bias_change;
  }
}

LANES_TARGET void chains_store(Layer& layer, std::int32_t first, std::int32_t columns,
                               const BiasChains& chains) {
  for (std::int32_t to = 0; to < columns; ++to) {
    Neuron& target = layer.neurons[first + to];
    target.bias = chains.biases[to];
    target.bias_change = chains.bias_changes[to];
  }
}

// The bias chains of the neurons that previous feeds, in its work rows.
inline BiasChains chains_of(const Layer& previous) {
  return {work_row(previous, WORK_RATE_DELTAS), work_row(previous, WORK_BIASES),
          work_row(previous, WORK_BIAS_CHANGES)};
}

// Wider layers: whole rows, the chains of all the neurons in previous's work
// rows while the rows stream past.
LANES_TARGET void update_wide(Layer& layer, const Layer& previous, std::size_t stride, double rate,
                              double momentum) {
  const BiasChains chains = chains_of(previous);
  const std::int32_t count = layer.neuron_count;
  chains_load(layer, 0, count, rate, chains);
  update_block(previous, stride, 0, count, chains, momentum, 0, previous.neuron_count);
  chains_store(layer, 0, count, chains);
}

// layer: N neurons, previous: P neurons holding P × N weights.
LANES_TARGET void update_lanes(Layer& layer, const Layer& previous, double rate, double momentum) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  if (count >= WIDE_UPDATE) return update_wide(layer, previous, stride, rate, momentum);
  for (std::int32_t to = 0; to < count; ++to) {
    update_column(layer, previous, stride, to, rate, momentum);
  }
}

// TILE × LANES rows of layer from `first` on: their deltas, from the old
// weights, and then the update of those rows while they are still in cache.
template <int TILE>
struct BackwardUpdateTile {
  LANES_TARGET static void run(Layer& layer, const Layer& next, std::size_t stride,
                               const BiasChains& chains, double momentum, std::int32_t first) {
    BackwardTile<TILE>::run(layer, next, stride, first);
    update_block(layer, stride, 0, next.neuron_count, chains, momentum, first,
                 first + TILE * LANES);
  }
};

// The backward pass of layer and the update of next (its biases and the
// weights that layer holds) in one sweep over layer's matrices, so that the
// weights are read once instead of twice. The two touch different values:
// the backward pass reads weights and next's deltas and writes layer's
// deltas, which this update does not read, and each row's weights change only
// after that row's deltas are formed. layer: n neurons holding n × m weights,
// next: m neurons, m >= WIDE_UPDATE.
LANES_TARGET void backward_update_rows(Layer& layer, Layer& next, double rate, double momentum) {
  const BiasChains chains = chains_of(layer);
  const std::int32_t rows = layer.neuron_count;
  const std::int32_t count = next.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + layer.row_padding);
  chains_load(next, 0, count, rate, chains);
  std::int32_t from = tile_ladder<BackwardUpdateTile, BACKWARD_TILE, LANES>(
      0, rows, layer, next, stride, chains, momentum);
  for (; from < rows; ++from) {
    backward_one(layer, next, stride, from);
    update_block(layer, stride, 0, count, chains, momentum, from, from + 1);
  }
  chains_store(next, 0, count, chains);
}

// layer: n neurons holding n × m weights, next: m neurons.
LANES_TARGET void backward_update_lanes(Layer& layer, Layer& next, double rate, double momentum) {
  if (next.neuron_count < WIDE_UPDATE) {
    backward_lanes(layer, next);
    update_lanes(next, layer, rate, momentum);
  } else {
    backward_update_rows(layer, next, rate, momentum);
  }
}

}  // namespace
}  // namespace zembra
