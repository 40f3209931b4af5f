// The lane kernels, written once and included by each instruction-set file,
// which first defines LANES_TARGET (the function attribute of its set), Vec
// (a vector of LANES doubles) and the vec_* operations on it, and afterwards
// hands the entry points to the dispatch as its KernelSet. Everything here
// has internal linkage, so each file gets its own copy compiled for its set.
// The dispatch has checked the guards.
//
// Nothing here reorders a sum. Lanes are different neurons: in the forward
// pass and the update they are neighbouring neurons of the later layer, in
// the backward pass neighbouring rows; each lane's sum or chain runs one term
// at a time in the order of the reference loops. Vector multiplies and adds round
// exactly as scalar ones, and -ffp-contract=off keeps them unfused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../activation/activation.h"
#include "../network/records.h"
#include "kernel_set.h"
#include "train.h"

namespace zembra {
namespace {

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
LANES_TARGET void forward_tile(Layer& layer, const Layer& previous, std::size_t stride,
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

// Neurons first .. first + columns - 1 (a multiple of TILE × LANES) in
// register tiles, ROWS source neurons at a time: the running sums wait in
// `sums` between blocks of rows, so that the matrix is read in ROWS streams
// that run along the rows instead of one column tile at a time down the whole
// matrix. Each sum still takes its terms in ascending source order.
template <int TILE, int ROWS>
LANES_TARGET void forward_blocked(Layer& layer, const Layer& previous, std::size_t stride,
                                  std::int32_t first, std::int32_t columns, double* sums) {
  const std::int32_t from_count = previous.neuron_count;
  for (std::int32_t from = 0; from < from_count || from == 0; from += ROWS) {
    const std::int32_t rows = from + ROWS <= from_count ? ROWS : from_count - from;
    for (std::int32_t to = 0; to < columns; to += TILE * LANES) {
      Vec acc[TILE];
      for (int v = 0; v < TILE; ++v)
        acc[v] = from == 0 ? vec_zero() : vec_load(sums + to + v * LANES);
      const double* row = previous.weights + from * stride + first + to;
      for (std::int32_t r = 0; r < rows; ++r, row += stride) {
        const Vec source = vec_splat(previous.neurons[from + r].output);
        for (int v = 0; v < TILE; ++v) {
          acc[v] = vec_add(acc[v], vec_mul(vec_load(row + v * LANES), source));
        }
      }
      for (int v = 0; v < TILE; ++v) vec_store(sums + to + v * LANES, acc[v]);
    }
  }
  for (std::int32_t to = 0; to < columns; ++to) fire(layer.neurons[first + to], sums[to]);
}

// Wide layers: chunks of up to CHUNK neurons, blocked as above. Returns the
// neurons done, a multiple of the register tile. Apart from forward_lanes so
// that only wide layers pay for the stack buffer.
LANES_TARGET __attribute__((noinline)) std::int32_t forward_wide(Layer& layer,
                                                                 const Layer& previous,
                                                                 std::size_t stride) {
  constexpr std::int32_t TILE = 8, ROWS = 8, CHUNK = 512;
  alignas(64) double sums[CHUNK];
  const std::int32_t blocked = layer.neuron_count / (TILE * LANES) * (TILE * LANES);
  for (std::int32_t to = 0; to < blocked; to += CHUNK) {
    const std::int32_t columns = blocked - to < CHUNK ? blocked - to : CHUNK;
    forward_blocked<TILE, ROWS>(layer, previous, stride, to, columns, sums);
  }
  return blocked;
}

// layer: n neurons, previous: p neurons holding p × n weights. Layers of
// fewer than two register tiles run in column tiles, which need no buffer.
LANES_TARGET void forward_lanes(Layer& layer, const Layer& previous) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  std::int32_t to = count >= 16 * LANES ? forward_wide(layer, previous, stride) : 0;
  for (; to + 8 * LANES <= count; to += 8 * LANES) forward_tile<8>(layer, previous, stride, to);
  if (to + 4 * LANES <= count) {
    forward_tile<4>(layer, previous, stride, to);
    to += 4 * LANES;
  }
  if (to + 2 * LANES <= count) {
    forward_tile<2>(layer, previous, stride, to);
    to += 2 * LANES;
  }
  if (to + LANES <= count) {
    forward_tile<1>(layer, previous, stride, to);
    to += LANES;
  }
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
LANES_TARGET void backward_tile(Layer& layer, const Layer& next, std::size_t stride,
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

// layer: n neurons holding n × m weights, next: m neurons.
LANES_TARGET void backward_lanes(Layer& layer, const Layer& next) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(next.neuron_count + layer.row_padding);
  std::int32_t from = 0;
  for (; from + 4 * LANES <= count; from += 4 * LANES) backward_tile<4>(layer, next, stride, from);
  if (from + 2 * LANES <= count) {
    backward_tile<2>(layer, next, stride, from);
    from += 2 * LANES;
  }
  if (from + LANES <= count) {
    backward_tile<1>(layer, next, stride, from);
    from += LANES;
  }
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

// ROWS neighbouring rows from `from` on, across columns first .. first +
// columns - 1: each weight once, and each of those neurons' bias chains ROWS
// moves further, in row order as in the reference loop. The matrices are read
// and written row after row, in the order the prefetchers like; the bias
// chains, which need no memory, run in the time the weights take to arrive.
// rate_deltas, biases and bias_changes hold those neurons' values, contiguous.
template <int ROWS>
LANES_TARGET void update_rows(const Layer& previous, std::size_t stride, std::int32_t from,
                              std::int32_t first, std::int32_t columns, const double* rate_deltas,
                              double* biases, double* bias_changes, double momentum) {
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

// Wider layers: chunks of up to CHUNK neurons whose rate × delta, bias and
// bias change wait in buffers on the stack, so that the lanes load them as
// vectors. Apart from update_lanes so that narrow layers do not pay for the
// buffers' frame.
LANES_TARGET __attribute__((noinline)) void update_wide(Layer& layer, const Layer& previous,
                                                        std::size_t stride, double rate,
                                                        double momentum) {
  const std::int32_t count = layer.neuron_count;
  const std::int32_t moves = previous.neuron_count;
  constexpr std::int32_t CHUNK = 512;
  alignas(64) double rate_deltas[CHUNK], biases[CHUNK], bias_changes[CHUNK];
  for (std::int32_t first = 0; first < count; first += CHUNK) {
    const std::int32_t columns = count - first < CHUNK ? count - first : CHUNK;
    for (std::int32_t to = 0; to < columns; ++to) {
      const Neuron& target = layer.neurons[first + to];
      rate_deltas[to] = rate * target.delta;
      biases[to] = target.bias;
      bias_changes[to] = target.bias_change;
    }
    // Eight rows a call where there are, then four: each column's bias
    // vectors are loaded and stored once per eight moves, which measured
    // about 4% faster than four on the middle shapes; the moves stay in order.
    std::int32_t from = 0;
    for (; from + 8 <= moves; from += 8) {
      update_rows<8>(previous, stride, from, first, columns, rate_deltas, biases, bias_changes,
                     momentum);
    }
    if (from + 4 <= moves) {
      update_rows<4>(previous, stride, from, first, columns, rate_deltas, biases, bias_changes,
                     momentum);
      from += 4;
    }
    for (; from < moves; ++from) {
      update_rows<1>(previous, stride, from, first, columns, rate_deltas, biases, bias_changes,
                     momentum);
    }
    for (std::int32_t to = 0; to < columns; ++to) {
      Neuron& target = layer.neurons[first + to];
      target.bias = biases[to];
      target.bias_change = bias_changes[to];
    }
  }
}

// layer: N neurons, previous: P neurons holding P × N weights. Narrow layers
// go column by column, wider ones through update_wide.
LANES_TARGET void update_lanes(Layer& layer, const Layer& previous, double rate, double momentum) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  if (count >= 2 * LANES) return update_wide(layer, previous, stride, rate, momentum);
  for (std::int32_t to = 0; to < count; ++to) {
    update_column(layer, previous, stride, to, rate, momentum);
  }
}

// The backward pass of layer and the update of next (its biases and the
// weights that layer holds) in one sweep over layer's matrices: each block of
// rows first gives its deltas, from the old weights, and is then updated
// while it is still in cache, so the weights are read once instead of twice.
// The two touch different values: the backward pass reads weights and next's
// deltas and writes layer's deltas, which this update does not read. Layers
// too narrow or too wide for one stack chunk take the two passes apart.
// layer: n neurons holding n × m weights, next: m neurons, 2 × LANES <= m <=
// CHUNK. Apart from backward_update_lanes so that its buffers are not on the
// stack while the two separate passes run.
template <std::int32_t CHUNK>
LANES_TARGET __attribute__((noinline)) void backward_update_chunk(Layer& layer, Layer& next,
                                                                  double rate, double momentum) {
  const std::int32_t rows = layer.neuron_count;
  const std::int32_t count = next.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + layer.row_padding);
  alignas(64) double rate_deltas[CHUNK], biases[CHUNK], bias_changes[CHUNK];
  for (std::int32_t to = 0; to < count; ++to) {
    const Neuron& target = next.neurons[to];
    rate_deltas[to] = rate * target.delta;
    biases[to] = target.bias;
    bias_changes[to] = target.bias_change;
  }
  std::int32_t from = 0;
  for (; from + 4 * LANES <= rows; from += 4 * LANES) {
    backward_tile<4>(layer, next, stride, from);
    for (std::int32_t row = from; row < from + 4 * LANES; row += 8) {
      update_rows<8>(layer, stride, row, 0, count, rate_deltas, biases, bias_changes, momentum);
    }
  }
  const std::int32_t rest = from;
  if (from + 2 * LANES <= rows) {
    backward_tile<2>(layer, next, stride, from);
    from += 2 * LANES;
  }
  if (from + LANES <= rows) {
    backward_tile<1>(layer, next, stride, from);
    from += LANES;
  }
  for (; from < rows; ++from) backward_one(layer, next, stride, from);
  for (from = rest; from + 4 <= rows; from += 4) {
    update_rows<4>(layer, stride, from, 0, count, rate_deltas, biases, bias_changes, momentum);
  }
  for (; from < rows; ++from) {
    update_rows<1>(layer, stride, from, 0, count, rate_deltas, biases, bias_changes, momentum);
  }
  for (std::int32_t to = 0; to < count; ++to) {
    Neuron& target = next.neurons[to];
    target.bias = biases[to];
    target.bias_change = bias_changes[to];
  }
}

// layer: n neurons holding n × m weights, next: m neurons.
LANES_TARGET void backward_update_lanes(Layer& layer, Layer& next, double rate, double momentum) {
  constexpr std::int32_t CHUNK = 512;
  if (next.neuron_count < 2 * LANES || next.neuron_count > CHUNK) {
    backward_lanes(layer, next);
    update_lanes(next, layer, rate, momentum);
  } else {
    backward_update_chunk<CHUNK>(layer, next, rate, momentum);
  }
}

}  // namespace
}  // namespace zembra
