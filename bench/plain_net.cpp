/*
 * Builds a layered network from a seed and runs or trains it one example at a time. The forward
 * pass leaves net inputs and outputs in the layers; training then computes deltas from the last
 * layer backwards, and only afterwards changes biases and weights. The weights between two layers
 * belong to the source layer, while biases and deltas belong to the target. The order of
 * operations and the parentheses are part of the result, since regrouping a sum can change its
 * last bits.
 */
#include "plain_net.h"

#include <cmath>
#include <cstdlib>

namespace {

// Zembra's generator where the C library's rand is wider than 15 bits, as
// glibc's is: this recurrence on a state seeded afresh by each builder.
static_assert(RAND_MAX != 32767, "the reference draws as Zembra does on glibc");

struct Draws {
  std::uint32_t state;
  double next() {
    state = state * 214013u + 2531011u;
    // Takes 15 bits of the state, 0 to 32767, and maps them onto -1 to 1. From seed 0 the state
    // becomes 2531011, the bits give 38, and the draw is about -0.9977.
    return static_cast<double>((state >> 16) & 0x7FFFu) / 16383.5 - 1.0;
  }
};

double sigmoid(double x) { return 1.0 / (std::exp(-x) + 1.0); }

double sigmoid_derivative(double x) {
  const double s = 1.0 / (std::exp(-x) + 1.0);
  return (1.0 - s) * s;
}

void forward(PlainNet& net, const double* inputs) {
  PlainLayer& first = net.layers.front();
  for (std::int32_t i = 0; i < first.count; ++i) first.output[i] = inputs[i];
  for (std::size_t l = 1; l < net.layers.size(); ++l) {
    const PlainLayer& previous = net.layers[l - 1];
    PlainLayer& layer = net.layers[l];
    const std::size_t n = static_cast<std::size_t>(layer.count);
    // Row by row, to read the matrix in its order; each neuron's sum still
    // takes its terms one at a time in ascending source order.
    std::vector<double> sums(n, 0.0);
    for (std::int32_t from = 0; from < previous.count; ++from) {
      // Row `from` holds one weight per target neuron. In a 2-4-1 network the weight from input 1
      // to hidden neuron 2 is at 1 * 4 + 2 = 6.
      const double* row = &previous.weights[static_cast<std::size_t>(from) * n];
      for (std::size_t to = 0; to < n; ++to) sums[to] = sums[to] + row[to] * previous.output[from];
    }
    for (std::size_t to = 0; to < n; ++to) {
      layer.net_input[to] = sums[to] + layer.bias[to];
      layer.output[to] = sigmoid(layer.net_input[to]);
    }
  }
}

void copy_outputs(const PlainNet& net, double* outputs) {
  const PlainLayer& last = net.layers.back();
  for (std::int32_t i = 0; i < last.count; ++i) outputs[i] = last.output[i];
}

}  // namespace

PlainNet plain_new(const std::vector<std::int32_t>& sizes, std::uint32_t seed) {
  PlainNet net;
  net.layers.resize(sizes.size());
  for (std::size_t l = 0; l < sizes.size(); ++l) {
    PlainLayer& layer = net.layers[l];
    const std::size_t count = static_cast<std::size_t>(sizes[l]);
    layer.count = sizes[l];
    layer.bias.resize(count);
    layer.bias_change.assign(count, 0.0);
    layer.net_input.assign(count, 0.0);
    layer.output.assign(count, 0.0);
    layer.delta.assign(count, 0.0);
    // Restarting from the seed gives every layer the same opening biases, and the separate restart
    // for weights makes a layer's first weight equal its first bias.
    Draws neuron_draws{seed};
    for (double& b : layer.bias) b = neuron_draws.next();
    if (l + 1 == sizes.size()) break;
    layer.weights.resize(count * static_cast<std::size_t>(sizes[l + 1]));
    layer.changes.assign(layer.weights.size(), 0.0);
    Draws weight_draws{seed};
    for (double& w : layer.weights) w = weight_draws.next();
  }
  return net;
}

void plain_exec(PlainNet& net, const double* inputs, double* outputs) {
  forward(net, inputs);
  copy_outputs(net, outputs);
}

double plain_train(PlainNet& net, const double* inputs, double* outputs, const double* targets,
                   double rate, double momentum) {
  forward(net, inputs);
  // The outputs are written before `targets` is read, so the two arrays must not overlap.
  copy_outputs(net, outputs);
  PlainLayer& last = net.layers.back();
  double error = 0.0;
  for (std::int32_t i = 0; i < last.count; ++i) {
    const double g = sigmoid_derivative(last.net_input[i]);
    // For a net input of 0 and a target of 1, the output is 0.5, the slope 0.25 and the delta
    // 0.125, which adds 0.015625 to the error.
    last.delta[i] = (targets[i] - last.output[i]) * g;
    error = error + std::pow(last.delta[i], 2.0);
  }
  error = error / static_cast<double>(last.count);

  // Layer 0 gets no delta, and stopping there also keeps the unsigned index from wrapping. With
  // two layers the loop starts at 0 and does nothing. The weights read here must still be those
  // the forward pass used.
  for (std::size_t l = net.layers.size() - 2; l >= 1; --l) {
    PlainLayer& layer = net.layers[l];
    const PlainLayer& next = net.layers[l + 1];
    const std::size_t m = static_cast<std::size_t>(next.count);
    for (std::int32_t i = 0; i < layer.count; ++i) {
      const double* row = &layer.weights[static_cast<std::size_t>(i) * m];
      double s = 0.0;
      for (std::size_t k = 0; k < m; ++k) s = s + row[k] * next.delta[k];
      layer.delta[i] = sigmoid_derivative(layer.net_input[i]) * s;
    }
  }

  for (std::size_t l = 1; l < net.layers.size(); ++l) {
    PlainLayer& layer = net.layers[l];
    PlainLayer& previous = net.layers[l - 1];
    const std::size_t n = static_cast<std::size_t>(layer.count);
    for (std::int32_t from = 0; from < previous.count; ++from) {
      for (std::size_t to = 0; to < n; ++to) {
        // The bias moves once for every source neuron, as the weights do.
        const double bias_step = (rate * layer.delta[to]) + (momentum * layer.bias_change[to]);
        // With rate 0.1, momentum 0.9, delta 1 and no earlier change, two source neurons move the
        // bias by 0.1 and then 0.19, so 0.29 in one training step.
        layer.bias[to] = bias_step + layer.bias[to];
        layer.bias_change[to] = bias_step;
        const std::size_t x = static_cast<std::size_t>(from) * n + to;
        const double step =
            ((rate * layer.delta[to]) * previous.output[from]) + (momentum * previous.changes[x]);
        previous.weights[x] = step + previous.weights[x];
        previous.changes[x] = step;
      }
    }
  }
  return error;
}
