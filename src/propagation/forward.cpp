#include "forward.h"

#include <cstddef>

#include "../../include/zembra.h"
#include "kernels.h"

namespace zembra {

double Neuron_fire(Neuron& neuron, double sum) {
  neuron.net_input = sum + neuron.bias;
  neuron.output = neuron.activate != nullptr ? neuron.activate(neuron.net_input) : 0.0;
  return neuron.output;
}

void Layer_forward(Layer* layer, const Layer* previous) {
  if (layer == nullptr || previous == nullptr || previous->weights == nullptr) return;
  const std::int32_t to_count = layer->neuron_count;
  const std::size_t stride = static_cast<std::size_t>(to_count + previous->row_padding);
  for (std::int32_t to = 0; to < to_count; ++to) {
    double sum = 0.0;
    for (std::int32_t from = 0; from < previous->neuron_count; ++from) {
      sum = sum + previous->weights[from * stride + to] * previous->neurons[from].output;
    }
    Neuron_fire(layer->neurons[to], sum);
  }
}

bool forward_pass(Net& net, const double* inputs, double* outputs) {
  Layer* first = net.layers[0];
  Layer* last = net.layers[net.layer_count - 1];
  if (first == nullptr || last == nullptr) return false;
  if (inputs != nullptr) {
    for (std::int32_t i = 0; i < first->neuron_count; ++i) first->neurons[i].output = inputs[i];
  }
  for (std::int32_t l = 1; l < net.layer_count; ++l) {
    layer_forward(net.kernels, net.layers[l], net.layers[l - 1]);
  }
  if (outputs != nullptr) {
    for (std::int32_t i = 0; i < last->neuron_count; ++i) outputs[i] = last->neurons[i].output;
  }
  return true;
}

}  // namespace zembra

extern "C" ZEMBRA_API void ZEMBRA_CALL NetExec(Net* net, const double* inputs, double* outputs) {
  if (net != nullptr) zembra::forward_pass(*net, inputs, outputs);
}
