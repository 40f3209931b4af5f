/*
 * Evaluates a neuron's function or slope by its kind, the slope from stored values.
 */
#include "by_kind.h"

namespace zembra {

double kind_value_other(const Neuron& neuron, double x) { return activation_value(neuron.kind, x); }

double kind_slope_other(const Neuron& neuron) {
  return derivative_from_value(neuron.kind, neuron.net_input, neuron.output);
}

}  // namespace zembra
