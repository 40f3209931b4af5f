/*
 * Each neuron's weighted inputs are summed in Layer_forward, then Neuron_fire stores the output
 * that the next layer's sums read.
 */
#include "forward.h"

#include <cstddef>

#include "../network/layout.h"

namespace zembra {

double Neuron_fire(Neuron& neuron, double sum) {
  neuron.net_input = sum + neuron.bias;
  neuron.output = neuron.activate != nullptr ? neuron.activate(neuron.net_input) : 0.0;
  return neuron.output;
}

void Layer_forward(Layer& layer, const Layer& previous) {
  const std::int32_t to_count = layer.neuron_count;
  const std::size_t stride = row_stride(previous, to_count);
  for (std::int32_t to = 0; to < to_count; ++to) {
    double sum = 0.0;
    for (std::int32_t from = 0; from < previous.neuron_count; ++from) {
      // One target's weights lie a stride apart: with stride 4, target 1 reads weights[1], [5],
      // [9]. Reordering these additions could change the rounding.
      sum = sum + previous.weights[from * stride + to] * previous.neurons[from].output;
    }
    Neuron_fire(layer.neurons[to], sum);
  }
}

}  // namespace zembra
