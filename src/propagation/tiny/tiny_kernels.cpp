// The tiny set (tiny_kernels.h). Why it is shaped as it is: a training step
// of a tiny network is bound by one chain of dependent values, the output
// layer's activations, its deltas, the deltas of the layer before, the update
// of the matrices and biases, and from them the next step's first sums and
// activations. Every instruction between the output layer's activations and
// the next step's first ones delays that chain. So:
// - the last layer's forward pass, its deltas, the update of the matrix that
//   feeds it and the deltas of the layer before run in one kernel
//   (output_narrow), where those values stay in registers instead of passing
//   through the records from one kernel to the next;
// - each kernel is compiled for the width of the layer it computes (1 to
//   tuning::TINY_MAX_WIDTH, chosen by with_width), so that its sums, deltas
//   and biases are registers and its loop over that layer disappears;
// - the sigmoid and its derivative from the stored output are inline, the
//   other kinds out of line.
// Every value is still formed by the reference loops' expression on the same
// operands: each sum from 0.0 in ascending source order, each bias moved once
// per source neuron with the momentum of the move before, each square by pow.
// The build compiles this file without the vectoriser (src/CMakeLists.txt).
//
// Each kernel, the reference loops it must equal, and the shapes of
// tests/kernels_test.cpp that reach it (W: a width of 1 to TINY_MAX_WIDTH;
// the *_any kernels take every wider layer):
//   forward_narrow<W>, forward_any      Layer_forward: every layer of a pass,
//                                       and of a step but the last; the
//                                       rising and falling chains of
//                                       edge_cases(), narrow_cases()
//   output_narrow<W>, output_any        Layer_forward, Layer_output_deltas,
//                                       Layer_backward, Layer_update for the
//                                       last layer and the layer before it:
//                                       every network of 3 layers or more
//   train_narrow<W, true>, train_any    Layer_backward with Layer_update for
//                                       the matrices before: 4 layers or more
//   train_narrow<W, false>, train_any   Layer_update of the first matrix
//   train_two_layers                    the step of two layers ({3, W} and
//                                       TINY_MAX_WIDTH + 1 in edge_cases())
#include "tiny_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "../../network/layout.h"
#include "../by_kind.h"
#include "../forward.h"
#include "../moves.h"
#include "../train.h"
#include "../tuning.h"

namespace zembra {

namespace {

// The one choice by width: Step<WIDTH>::run(args...) for a width of 1 to
// TINY_MAX_WIDTH, compiled for that width, and Step<0>::run(args...), the
// kernel for any width, for every other.
template <template <int> class Step, typename... Args>
__attribute__((always_inline)) inline auto with_width(std::int32_t width, Args&&... args) {
  static_assert(tuning::TINY_MAX_WIDTH == 8, "a case for each width up to TINY_MAX_WIDTH");
  switch (width) {
    case 1: return Step<1>::run(args...);
    case 2: return Step<2>::run(args...);
    case 3: return Step<3>::run(args...);
    case 4: return Step<4>::run(args...);
    case 5: return Step<5>::run(args...);
    case 6: return Step<6>::run(args...);
    case 7: return Step<7>::run(args...);
    case 8: return Step<8>::run(args...);
    default: return Step<0>::run(args...);
  }
}

// The kernels for a layer of WIDTH neurons. The source neuron is the outer
// loop, so that each step reads one row of the matrix, and the WIDTH sums run
// side by side, each over its sources in ascending order.

// The WIDTH weighted sums of previous's outputs, each from 0.0 over its
// sources in ascending order.
template <int WIDTH>
__attribute__((always_inline)) inline void narrow_sums(const Layer& previous, double* sums) {
  const std::size_t stride = row_stride(previous, WIDTH);
  for (int to = 0; to < WIDTH; ++to) sums[to] = 0.0;
  const double* row = previous.weights;
  const Neuron* source = previous.neurons;
  const Neuron* const sources_end = source + previous.neuron_count;
  for (; source != sources_end; ++source, row += stride) {
    const double output = source->output;
    for (int to = 0; to < WIDTH; ++to) sums[to] = sums[to] + row[to] * output;
  }
}

// layer (WIDTH neurons) from previous, which holds the weights into it. All
// net inputs are stored before the first activation, so that no sum waits in
// memory across a call into the maths library.
template <int WIDTH>
__attribute__((always_inline)) inline void forward_narrow(Layer& layer, const Layer& previous) {
  double sums[WIDTH];
  narrow_sums<WIDTH>(previous, sums);
  Neuron* const neurons = layer.neurons;
  for (int to = 0; to < WIDTH; ++to) neurons[to].net_input = sums[to] + neurons[to].bias;
  for (int to = 0; to < WIDTH; ++to) {
    neurons[to].output = kind_value<Others::CALLED>(neurons[to], neurons[to].net_input);
  }
}

// The matrix `layer` holds into `targets` (WIDTH neurons, whose deltas are
// given): each weight moves once, each bias of targets once per row with the
// momentum of its move before, as in the reference loops. Where layer is
// hidden, each row first gives its neuron's delta from the row as it stands,
// so that every delta comes from the weights as they stood before the step.
template <int WIDTH, bool HIDDEN>
__attribute__((always_inline)) inline void update_narrow(Layer& layer, Neuron* targets,
                                                         const double* deltas, double rate,
                                                         double momentum) {
  const std::size_t stride = row_stride(layer, WIDTH);
  double rate_deltas[WIDTH], biases[WIDTH], bias_changes[WIDTH];
  for (int to = 0; to < WIDTH; ++to) {
    rate_deltas[to] = rate * deltas[to];
    biases[to] = targets[to].bias;
    bias_changes[to] = targets[to].bias_change;
  }
  double* weights = layer.weights;
  double* changes = layer.weight_changes;
  Neuron* source = layer.neurons;
  Neuron* const sources_end = source + layer.neuron_count;
  for (; source != sources_end; ++source, weights += stride, changes += stride) {
    const double output = source->output;
    double sum = 0.0;
    for (int to = 0; to < WIDTH; ++to) {
      bias_move(rate_deltas[to], momentum, biases[to], bias_changes[to]);
      if (HIDDEN) sum = sum + weights[to] * deltas[to];
      weight_move(weights[to], changes[to], rate_deltas[to], output, momentum);
    }
    if (HIDDEN) source->delta = kind_slope<Others::CALLED>(*source) * sum;
  }
  for (int to = 0; to < WIDTH; ++to) {
    targets[to].bias = biases[to];
    targets[to].bias_change = bias_changes[to];
  }
}

template <int WIDTH, bool HIDDEN>
__attribute__((noinline)) void train_narrow(Layer& layer, Layer& next, double rate,
                                            double momentum) {
  double deltas[WIDTH];
  for (int to = 0; to < WIDTH; ++to) deltas[to] = next.neurons[to].delta;
  update_narrow<WIDTH, HIDDEN>(layer, next.neurons, deltas, rate, momentum);
}

// The last layer (WIDTH neurons) behind the hidden layer `layer`: its forward
// pass, the copy to outputs, its deltas from targets (or, without targets,
// the ones it keeps), the matrix layer holds with layer's deltas, and last
// the error figure.
template <int WIDTH>
__attribute__((noinline)) double output_narrow(Layer& layer, Layer& last, double rate,
                                               double momentum, double* outputs,
                                               const double* targets) {
  double values[WIDTH];
  narrow_sums<WIDTH>(layer, values);
  Neuron* const neurons = last.neurons;
  for (int to = 0; to < WIDTH; ++to) {
    values[to] = values[to] + neurons[to].bias;
    neurons[to].net_input = values[to];
  }
  for (int to = 0; to < WIDTH; ++to) {
    values[to] = kind_value<Others::CALLED>(neurons[to], values[to]);
    neurons[to].output = values[to];
  }
  // Before the targets are read, as in the reference loops.
  Layer_copy_outputs(last, outputs);
  double deltas[WIDTH];
  for (int to = 0; to < WIDTH; ++to) {
    deltas[to] = targets != nullptr
                     ? (targets[to] - values[to]) * kind_slope<Others::CALLED>(neurons[to])
                     : neurons[to].delta;
    neurons[to].delta = deltas[to];
  }
  update_narrow<WIDTH, true>(layer, neurons, deltas, rate, momentum);
  if (targets == nullptr) return 0.0;
  double sum = 0.0;
  for (int to = 0; to < WIDTH; ++to) sum = sum + std::pow(deltas[to], 2.0);
  return sum / static_cast<double>(WIDTH);
}

// The same for layers of any width, a neuron at a time with the records as
// the only storage: what a wider layer runs when the tiny set is forced on
// it.

void forward_any(Layer& layer, const Layer& previous) {
  const std::size_t stride = row_stride(previous, layer.neuron_count);
  for (std::int32_t to = 0; to < layer.neuron_count; ++to) {
    const double* weight = previous.weights + to;
    double sum = 0.0;
    for (std::int32_t from = 0; from < previous.neuron_count; ++from, weight += stride) {
      sum = sum + *weight * previous.neurons[from].output;
    }
    Neuron& neuron = layer.neurons[to];
    neuron.net_input = sum + neuron.bias;
    neuron.output = kind_value<Others::CALLED>(neuron, neuron.net_input);
  }
}

template <bool HIDDEN>
void train_any(Layer& layer, Layer& next, double rate, double momentum) {
  const std::int32_t to_count = next.neuron_count;
  const std::size_t stride = row_stride(layer, to_count);
  double* weights = layer.weights;
  double* changes = layer.weight_changes;
  for (std::int32_t from = 0; from < layer.neuron_count;
       ++from, weights += stride, changes += stride) {
    Neuron& source = layer.neurons[from];
    const double output = source.output;
    double sum = 0.0;
    for (std::int32_t to = 0; to < to_count; ++to) {
      Neuron& target = next.neurons[to];
      const double rate_delta = rate * target.delta;
      bias_move(rate_delta, momentum, target.bias, target.bias_change);
      if (HIDDEN) sum = sum + weights[to] * target.delta;
      weight_move(weights[to], changes[to], rate_delta, output, momentum);
    }
    if (HIDDEN) source.delta = kind_slope<Others::CALLED>(source) * sum;
  }
}

double output_any(Layer& layer, Layer& last, double rate, double momentum, double* outputs,
                  const double* targets) {
  forward_any(last, layer);
  Layer_copy_outputs(last, outputs);
  const double error =
      targets != nullptr ? output_deltas_with(last, targets, kind_slope<Others::CALLED>) : 0.0;
  train_any<true>(layer, last, rate, momentum);
  return error;
}

// The kernels by the width of the layer computed, for with_width.

#define TINY_STEP static __attribute__((always_inline)) inline

template <int WIDTH>
struct ForwardLayer {
  TINY_STEP void run(Layer& layer, const Layer& previous) {
    if constexpr (WIDTH == 0) {
      forward_any(layer, previous);
    } else {
      forward_narrow<WIDTH>(layer, previous);
    }
  }
};

template <bool HIDDEN>
struct TrainLayer {
  template <int WIDTH>
  struct At {
    TINY_STEP void run(Layer& layer, Layer& next, double rate, double momentum) {
      if constexpr (WIDTH == 0) {
        train_any<HIDDEN>(layer, next, rate, momentum);
      } else {
        train_narrow<WIDTH, HIDDEN>(layer, next, rate, momentum);
      }
    }
  };
};

template <int WIDTH>
struct OutputLayer {
  TINY_STEP double run(Layer& layer, Layer& last, double rate, double momentum, double* outputs,
                       const double* targets) {
    if constexpr (WIDTH == 0) {
      return output_any(layer, last, rate, momentum, outputs, targets);
    } else {
      return output_narrow<WIDTH>(layer, last, rate, momentum, outputs, targets);
    }
  }
};

__attribute__((always_inline)) inline void forward_layer(Layer& layer, const Layer& previous) {
  with_width<ForwardLayer>(layer.neuron_count, layer, previous);
}

template <bool HIDDEN>
__attribute__((always_inline)) inline void train_layer(Layer& layer, Layer& next, double rate,
                                                       double momentum) {
  with_width<TrainLayer<HIDDEN>::template At>(next.neuron_count, layer, next, rate, momentum);
}

__attribute__((always_inline)) inline double output_layer(Layer& layer, Layer& last, double rate,
                                                          double momentum, double* outputs,
                                                          const double* targets) {
  return with_width<OutputLayer>(last.neuron_count, layer, last, rate, momentum, outputs, targets);
}

// Layers 1 on, each from the outputs its records hold, and the copy to
// outputs: a layer at a time, as the reference loops go. A pass that fed
// each activation straight into the next layer's sums, with values in
// registers between layers, measured no faster than this at 2-4-1 and 4-8-3.
__attribute__((noinline)) void forward_layers(Net& net, double* outputs) {
  for (std::int32_t l = 1; l < net.layer_count; ++l) {
    forward_layer(*net.layers[l], *net.layers[l - 1]);
  }
  Layer_copy_outputs(*net.layers[net.layer_count - 1], outputs);
}

// A network of two layers has no hidden deltas to join to the last matrix:
// the forward pass, the output deltas and the update run one after another.
double train_two_layers(Net& net, double* outputs, const double* targets) {
  Layer& first = *net.layers[0];
  Layer& last = *net.layers[1];
  forward_layers(net, outputs);
  const double error =
      targets != nullptr ? output_deltas_with(last, targets, kind_slope<Others::CALLED>) : 0.0;
  train_layer<false>(first, last, net.rate, net.momentum);
  return error;
}

#undef TINY_STEP

}  // namespace

void tiny_forward_pass(Net* net, double* outputs) { forward_layers(*net, outputs); }

// The hidden layers forward; the last layer with its deltas, the matrix that
// feeds it and the deltas of the layer before; then the other matrices from
// the last down, each hidden layer's deltas joined to the update of the
// weights it holds. Layer l's weights change only after its deltas are
// formed, and layer l - 1's deltas read only layer l - 1's weights.
double tiny_training_step(Net* net_pointer, double* outputs, const double* targets) {
  Net& net = *net_pointer;
  const std::int32_t last = net.layer_count - 1;
  if (last == 1) return train_two_layers(net, outputs, targets);
  for (std::int32_t l = 1; l < last; ++l) {
    forward_layer(*net.layers[l], *net.layers[l - 1]);
  }
  const double rate = net.rate;
  const double momentum = net.momentum;
  const double error =
      output_layer(*net.layers[last - 1], *net.layers[last], rate, momentum, outputs, targets);
  for (std::int32_t l = last - 2; l >= 1; --l) {
    train_layer<true>(*net.layers[l], *net.layers[l + 1], rate, momentum);
  }
  train_layer<false>(*net.layers[0], *net.layers[1], rate, momentum);
  return error;
}

}  // namespace zembra
