// The lane kernels' bias chains in the work rows and the vector forms of the
// update's moves, which the update's paths (lane_update.h) make: a body of
// code that each instruction-set file includes after its definitions
// (lane_common.h states and checks them). Each vector move is its scalar
// move of moves.h lane by lane.
#pragma once

#include "lane_common.h"

namespace zembra {
namespace {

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

// One move of a vector of chains: bias_move (moves.h) lane by lane.
LANES_INLINE void chain_move(Vec rate_delta, Vec momentums, Vec& bias, Vec& bias_change) {
  const Vec bias_step = vec_add(rate_delta, vec_mul(momentums, bias_change));
  bias = vec_add(bias_step, bias);
  bias_change = bias_step;
}

// One vector of weights and their changes: weight_move (moves.h) lane by
// lane.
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

}  // namespace
}  // namespace zembra
