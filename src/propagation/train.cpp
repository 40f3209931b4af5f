#include "train.h"

#include <cstddef>

#include "../network/layout.h"
#include "moves.h"

namespace zembra {

namespace {

// A neuron whose kind named no functions passes no error back.
double derivative_at(const Neuron& neuron) {
  return neuron.derivative != nullptr ? neuron.derivative(neuron.net_input) : 0.0;
}

}  // namespace

double Layer_output_deltas(Layer& last, const double* targets) {
  return output_deltas_with(last, targets, derivative_at);
}

void Layer_backward(Layer& layer, const Layer& next) {
  const std::int32_t next_count = next.neuron_count;
  const std::size_t stride = row_stride(layer, next_count);
  for (std::int32_t from = 0; from < layer.neuron_count; ++from) {
    const double* row = layer.weights + from * stride;
    double sum = 0.0;
    for (std::int32_t to = 0; to < next_count; ++to) sum = sum + row[to] * next.neurons[to].delta;
    Neuron& neuron = layer.neurons[from];
    neuron.delta = derivative_at(neuron) * sum;
  }
}

void Layer_update(Layer& layer, const Layer& previous, double rate, double momentum) {
  const std::int32_t to_count = layer.neuron_count;
  const std::size_t stride = row_stride(previous, to_count);
  for (std::int32_t from = 0; from < previous.neuron_count; ++from) {
    const double source = previous.neurons[from].output;
    double* weights = previous.weights + from * stride;
    double* changes = previous.weight_changes + from * stride;
    for (std::int32_t to = 0; to < to_count; ++to) {
      Neuron& target = layer.neurons[to];
      // The bias moves inside this loop, once per source neuron, each move
      // carrying the momentum of the one before it.
      bias_move(rate * target.delta, momentum, target.bias, target.bias_change);
      weight_move(weights[to], changes[to], rate * target.delta, source, momentum);
    }
  }
}

}  // namespace zembra
