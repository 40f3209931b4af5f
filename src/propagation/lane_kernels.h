// The lane kernels, written once and included by each instruction-set file,
// which first defines LANES_TARGET (the function attribute of its set), Vec
// (a vector of LANES doubles) and the vec_* operations on it. Everything here
// has internal linkage, so each file gets its own copy compiled for its set.
//
// Nothing here reorders a sum. Lanes are different neurons: in the forward
// pass and the update they are neighbouring neurons of the later layer, in
// the backward pass neighbouring rows; each lane's sum or chain runs one term
// at a time in the order of the plain loops. Vector multiplies and adds round
// exactly as scalar ones, and -ffp-contract=off keeps them unfused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../network/records.h"
#include "forward.h"
#include "kernels.h"

namespace zembra {
namespace {

// One neuron of the later layer, by the plain loop: the lanes' remainder.
LANES_TARGET void forward_one(Layer& layer, const Layer& previous, std::size_t stride,
                              std::int32_t to) {
  double sum = 0.0;
  for (std::int32_t from = 0; from < previous.neuron_count; ++from) {
    sum = sum + previous.weights[from * stride + to] * previous.neurons[from].output;
  }
  Neuron_fire(layer.neurons[to], sum);
}

// TILE × LANES neighbouring neurons from `first` on. The source neuron is the
// outer loop, so each step reads a contiguous piece of one row.
template <int TILE>
LANES_TARGET void forward_tile(Layer& layer, const Layer& previous, std::size_t stride,
                               std::int32_t first) {
  Vec sums[TILE];
  for (int v = 0; v < TILE; ++v) sums[v] = vec_zero();
  const double* row = previous.weights + first;
  for (std::int32_t from = 0; from < previous.neuron_count; ++from, row += stride) {
    const Vec source = vec_splat(previous.neurons[from].output);
    for (int v = 0; v < TILE; ++v) {
      sums[v] = vec_add(sums[v], vec_mul(vec_load(row + v * LANES), source));
    }
  }
  double lanes[TILE * LANES];
  for (int v = 0; v < TILE; ++v) vec_store(lanes + v * LANES, sums[v]);
  for (int q = 0; q < TILE * LANES; ++q) Neuron_fire(layer.neurons[first + q], lanes[q]);
}

// layer: n neurons, previous: p neurons holding p × n weights.
LANES_TARGET void forward_lanes(Layer& layer, const Layer& previous) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  std::int32_t to = 0;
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

// One row by the plain loop: the lanes' remainder.
LANES_TARGET void backward_one(Layer& layer, const Layer& next, std::size_t stride,
                               std::int32_t from) {
  const double* row = layer.weights + from * stride;
  double sum = 0.0;
  for (std::int32_t to = 0; to < next.neuron_count; ++to) {
    sum = sum + row[to] * next.neurons[to].delta;
  }
  Neuron& neuron = layer.neurons[from];
  neuron.delta = derivative_after_forward(neuron) * sum;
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
      sums[v] = vec_add(sums[v], vec_mul(vec_column(block + v * LANES * stride + to, stride), delta0));
    }
  }
  double lanes[TILE * LANES];
  for (int v = 0; v < TILE; ++v) vec_store(lanes + v * LANES, sums[v]);
  for (int q = 0; q < TILE * LANES; ++q) {
    Neuron& neuron = layer.neurons[first + q];
    neuron.delta = derivative_after_forward(neuron) * lanes[q];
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

// One neuron of the later layer and the column of weights into it, by the
// plain loop: the lanes' remainder. Columns are independent of each other: a
// bias chain and a weight touch nothing of another neuron's.
LANES_TARGET void update_one(Layer& layer, const Layer& previous, std::size_t stride,
                             std::int32_t to, double rate, double momentum) {
  Neuron& target = layer.neurons[to];
  for (std::int32_t from = 0; from < previous.neuron_count; ++from) {
    const double bias_step = (rate * target.delta) + (momentum * target.bias_change);
    target.bias = bias_step + target.bias;
    target.bias_change = bias_step;
    const std::size_t x = from * stride + to;
    const double weight_step =
        ((rate * target.delta) * previous.neurons[from].output) + (momentum * previous.weight_changes[x]);
    previous.weights[x] = weight_step + previous.weights[x];
    previous.weight_changes[x] = weight_step;
  }
}

// TILE × LANES neighbouring neurons from `first` on and their columns. Each
// bias chain stays in a lane for the whole loop over the source neurons, so
// the bias moves once per source neuron as in the plain loop, without a
// round trip through memory.
template <int TILE>
LANES_TARGET void update_tile(Layer& layer, const Layer& previous, std::size_t stride,
                              std::int32_t first, double rate, double momentum) {
  Vec rate_deltas[TILE], biases[TILE], bias_changes[TILE];
  for (int v = 0; v < TILE; ++v) {
    double rate_delta[LANES], bias[LANES], bias_change[LANES];
    for (int q = 0; q < LANES; ++q) {
      const Neuron& target = layer.neurons[first + v * LANES + q];
      rate_delta[q] = rate * target.delta;
      bias[q] = target.bias;
      bias_change[q] = target.bias_change;
    }
    rate_deltas[v] = vec_load(rate_delta);
    biases[v] = vec_load(bias);
    bias_changes[v] = vec_load(bias_change);
  }
  const Vec momentums = vec_splat(momentum);
  double* weights = previous.weights + first;
  double* changes = previous.weight_changes + first;
  for (std::int32_t from = 0; from < previous.neuron_count;
       ++from, weights += stride, changes += stride) {
    const Vec source = vec_splat(previous.neurons[from].output);
    for (int v = 0; v < TILE; ++v) {
      const Vec bias_step = vec_add(rate_deltas[v], vec_mul(momentums, bias_changes[v]));
      biases[v] = vec_add(bias_step, biases[v]);
      bias_changes[v] = bias_step;
      const Vec weight_step = vec_add(vec_mul(rate_deltas[v], source),
                                      vec_mul(momentums, vec_load(changes + v * LANES)));
      vec_store(weights + v * LANES, vec_add(weight_step, vec_load(weights + v * LANES)));
      vec_store(changes + v * LANES, weight_step);
    }
  }
  for (int v = 0; v < TILE; ++v) {
    double bias[LANES], bias_change[LANES];
    vec_store(bias, biases[v]);
    vec_store(bias_change, bias_changes[v]);
    for (int q = 0; q < LANES; ++q) {
      Neuron& target = layer.neurons[first + v * LANES + q];
      target.bias = bias[q];
      target.bias_change = bias_change[q];
    }
  }
}

// layer: N neurons, previous: P neurons holding P × N weights.
LANES_TARGET void update_lanes(Layer& layer, const Layer& previous, double rate,
                               double momentum) {
  const std::int32_t count = layer.neuron_count;
  const std::size_t stride = static_cast<std::size_t>(count + previous.row_padding);
  std::int32_t to = 0;
  for (; to + 4 * LANES <= count; to += 4 * LANES) {
    update_tile<4>(layer, previous, stride, to, rate, momentum);
  }
  if (to + 2 * LANES <= count) {
    update_tile<2>(layer, previous, stride, to, rate, momentum);
    to += 2 * LANES;
  }
  if (to + LANES <= count) {
    update_tile<1>(layer, previous, stride, to, rate, momentum);
    to += LANES;
  }
  for (; to < count; ++to) update_one(layer, previous, stride, to, rate, momentum);
}

}  // namespace
}  // namespace zembra
