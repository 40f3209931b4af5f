#include "train.h"

#include <cmath>
#include <cstddef>

#include "../../include/zembra.h"
#include "forward.h"
#include "kernels.h"

namespace zembra {

namespace {

// A neuron whose kind named no functions passes no error back.
double derivative_at(const Neuron& neuron) {
  return neuron.derivative != nullptr ? neuron.derivative(neuron.net_input) : 0.0;
}

}  // namespace

double output_deltas(Layer& last, const double* targets) {
  return output_deltas_with(last, targets, derivative_at);
}

void Layer_backward(Layer* layer, const Layer* next) {
  if (layer == nullptr || next == nullptr || layer->weights == nullptr) return;
  const std::int32_t next_count = next->neuron_count;
  const std::size_t stride = static_cast<std::size_t>(next_count + layer->row_padding);
  for (std::int32_t from = 0; from < layer->neuron_count; ++from) {
    const double* row = layer->weights + from * stride;
    double sum = 0.0;
    for (std::int32_t to = 0; to < next_count; ++to) sum = sum + row[to] * next->neurons[to].delta;
    Neuron& neuron = layer->neurons[from];
    neuron.delta = derivative_at(neuron) * sum;
  }
}

void Layer_update(Layer* layer, const Layer* previous, double rate, double momentum) {
  if (layer == nullptr || layer->neurons == nullptr) return;
  if (previous == nullptr || previous->neurons == nullptr || previous->weights == nullptr) return;
  if (previous->neuron_count <= 0) return;
  const std::int32_t to_count = layer->neuron_count;
  const std::size_t stride = static_cast<std::size_t>(to_count + previous->row_padding);
  for (std::int32_t from = 0; from < previous->neuron_count; ++from) {
    const double source = previous->neurons[from].output;
    double* weights = previous->weights + from * stride;
    double* changes = previous->weight_changes + from * stride;
    for (std::int32_t to = 0; to < to_count; ++to) {
      Neuron& target = layer->neurons[to];
      // The bias moves inside this loop, once per source neuron, each move
      // carrying the momentum of the one before it.
      const double bias_step = (rate * target.delta) + (momentum * target.bias_change);
      target.bias = bias_step + target.bias;
      target.bias_change = bias_step;
      const double weight_step = ((rate * target.delta) * source) + (momentum * changes[to]);
      weights[to] = weight_step + weights[to];
      changes[to] = weight_step;
    }
  }
}

}  // namespace zembra

extern "C" ZEMBRA_API double ZEMBRA_CALL NetTrain(Net* net, const double* inputs, double* outputs,
                                                  const double* targets) {
  using namespace zembra;
  if (net == nullptr) return 0.0;
  if (!forward_pass(*net, inputs, outputs)) return 0.0;
  // Without targets the last deltas stay and the step runs on them.
  const std::int32_t kernels = net->kernels;
  const double error =
      targets != nullptr ? layer_output_deltas(kernels, *net->layers[net->layer_count - 1], targets)
                         : 0.0;
  if (kernels == KERNELS_REFERENCE) {
    for (std::int32_t l = net->layer_count - 2; l >= 1; --l) {
      Layer_backward(net->layers[l], net->layers[l + 1]);
    }
    for (std::int32_t l = 1; l < net->layer_count; ++l) {
      Layer_update(net->layers[l], net->layers[l - 1], net->rate, net->momentum);
    }
    return error;
  }
  // The same steps, each hidden layer's backward pass joined to the update
  // of the weights it holds (layer_backward_update). Every delta is still
  // formed from the weights as they stood before this step: layer l's
  // weights change only after layer l's deltas are formed, and layer l - 1's
  // only in the next iteration, after its own deltas.
  for (std::int32_t l = net->layer_count - 2; l >= 1; --l) {
    layer_backward_update(kernels, net->layers[l], net->layers[l + 1], net->rate, net->momentum);
  }
  layer_update(kernels, net->layers[1], net->layers[0], net->rate, net->momentum);
  return error;
}
