// A neuron's function and derivative chosen by its kind, for the kernels:
// the same formulas as the functions the reference loops call through the
// neuron's pointers (activation/activation.h), so the same bits, without the
// call. The sigmoid, the kind nearly every network uses, is tested first and
// inline. The other kinds are inline too in the lane kernels, where a call
// would make the compiler reload what the loop around it holds (the forward
// pass of 64-128-64-10 took 5% longer so), and called in the tiny set, whose
// kernels, compiled for each width, then hold only the sigmoid's code.
#pragma once

#include "../activation/activation.h"
#include "../network/records.h"

namespace zembra {

// Where the kinds other than the sigmoid are evaluated.
enum class Others { INLINE, CALLED };

// The other kinds out of line, defined here so that the compiler sees what
// they touch (nothing of the caller's) and need not reload around the call.
__attribute__((noinline)) inline double kind_value_other(const Neuron& neuron, double x) {
  return activation_value(neuron.kind, x);
}

__attribute__((noinline)) inline double kind_slope_other(const Neuron& neuron) {
  return derivative_from_value(neuron.kind, neuron.net_input, neuron.output);
}

// The neuron's function at x.
template <Others OTHERS>
inline double kind_value(const Neuron& neuron, double x) {
  if (__builtin_expect(neuron.kind == ACT_SIGMOID, 1)) return formula::sigmoid(x);
  if constexpr (OTHERS == Others::INLINE) {
    return activation_value(neuron.kind, x);
  } else {
    return kind_value_other(neuron, x);
  }
}

// The derivative at the net input of a neuron this step has fired, from the
// output it stored.
template <Others OTHERS>
inline double kind_slope(const Neuron& neuron) {
  if (__builtin_expect(neuron.kind == ACT_SIGMOID, 1)) return formula::sigmoid_slope(neuron.output);
  if constexpr (OTHERS == Others::INLINE) {
    return derivative_from_value(neuron.kind, neuron.net_input, neuron.output);
  } else {
    return kind_slope_other(neuron);
  }
}

// Neuron_fire (forward.h) by kind: the net input, then the output.
template <Others OTHERS>
inline void kind_fire(Neuron& neuron, double sum) {
  const double x = sum + neuron.bias;
  neuron.net_input = x;
  neuron.output = kind_value<OTHERS>(neuron, x);
}

}  // namespace zembra
