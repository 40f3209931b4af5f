// A neuron's function and derivative chosen by its kind, for the kernels:
// the same formulas as the functions the reference loops call through the
// neuron's pointers (activation/activation.h), so the same bits, without the
// call. The sigmoid, the kind nearly every network uses, is tested first and
// inline; the other kinds are out of line (by_kind.cpp), so that a kernel
// holds only the sigmoid's code.
#pragma once

#include "../activation/activation.h"
#include "../network/records.h"

namespace zembra {

double kind_value_other(const Neuron& neuron, double x);
double kind_slope_other(const Neuron& neuron);

// The neuron's function at x.
inline double kind_value(const Neuron& neuron, double x) {
  if (__builtin_expect(neuron.kind == ACT_SIGMOID, 1)) return formula::sigmoid(x);
  return kind_value_other(neuron, x);
}

// The derivative at the net input of a neuron this step has fired, from the
// output it stored.
inline double kind_slope(const Neuron& neuron) {
  if (__builtin_expect(neuron.kind == ACT_SIGMOID, 1)) return formula::sigmoid_slope(neuron.output);
  return kind_slope_other(neuron);
}

// Neuron_fire (forward.h) by kind: the net input, then the output.
inline void kind_fire(Neuron& neuron, double sum) {
  const double x = sum + neuron.bias;
  neuron.net_input = x;
  neuron.output = kind_value(neuron, x);
}

}  // namespace zembra
