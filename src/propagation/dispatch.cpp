#include "dispatch.h"

#include <cstring>

#include "../platform/floating_point.h"
#include "forward.h"
#include "kernel_choice.h"
#include "tiny/tiny_kernels.h"
#include "train.h"

namespace zembra {

namespace {

// The guards: a step runs only when everything it reads and writes is there.
bool forward_runs(const Layer* layer, const Layer* previous) {
  return layer != nullptr && previous != nullptr && previous->weights != nullptr;
}

bool backward_runs(const Layer* layer, const Layer* next) {
  return layer != nullptr && next != nullptr && layer->weights != nullptr;
}

bool update_runs(const Layer* layer, const Layer* previous) {
  return layer != nullptr && layer->neurons != nullptr && previous != nullptr &&
         previous->neurons != nullptr && previous->weights != nullptr && previous->neuron_count > 0;
}

// Whether the tiny set takes the whole network in one call: the network's
// kernels name it, and the network is as creation builds it, every layer
// there with a matrix in all but the last. Any other network goes layer by
// layer, where the guards above skip what is missing.
__attribute__((always_inline)) inline bool tiny_runs(const Net& net) {
  if (net.kernels != KERNELS_TINY) return false;
  Layer* const* const layers = net.layers;
  // The commonest depth without a loop.
  if (net.layer_count == 3) {
    return layers[0] != nullptr && layers[1] != nullptr && layers[2] != nullptr &&
           layers[0]->weights != nullptr && layers[1]->weights != nullptr;
  }
  const std::int32_t last = net.layer_count - 1;
  for (std::int32_t l = 0; l < last; ++l) {
    if (layers[l] == nullptr || layers[l]->weights == nullptr) return false;
  }
  return layers[last] != nullptr;
}

}  // namespace

KernelSet kernel_set(std::int32_t kernels) {
  switch (kernels) {
#if defined(__x86_64__) || defined(__i386__)
    case KERNELS_SSE2: return sse2_kernels();
    case KERNELS_AVX2: return avx2_kernels();
#endif
#if defined(__x86_64__)
    case KERNELS_AVX512: return avx512_kernels();
#endif
#if defined(__aarch64__)
    case KERNELS_NEON: return neon_kernels();
#endif
    default:
      return kernel_set_of(Layer_forward, Layer_output_deltas, Layer_backward, Layer_update,
                           nullptr);
  }
}

void dispatch_forward(const KernelSet& set, Layer* layer, const Layer* previous) {
  if (forward_runs(layer, previous)) set.forward(*layer, *previous);
}

void dispatch_backward(const KernelSet& set, Layer* layer, const Layer* next) {
  if (backward_runs(layer, next)) set.backward(*layer, *next);
}

void dispatch_update(const KernelSet& set, Layer* layer, const Layer* previous, double rate,
                     double momentum) {
  if (update_runs(layer, previous)) set.update(*layer, *previous, rate, momentum);
}

void dispatch_backward_update(const KernelSet& set, Layer* layer, Layer* next, double rate,
                              double momentum) {
  if (set.backward_update != nullptr && backward_runs(layer, next) && update_runs(next, layer)) {
    return set.backward_update(*layer, *next, rate, momentum);
  }
  dispatch_backward(set, layer, next);
  dispatch_update(set, next, layer, rate, momentum);
}

namespace {

// Inline in both their callers, the layer-by-layer pass and step and the
// seam below, so that the first stays one frame as it was.
__attribute__((always_inline)) inline bool forward_with(const KernelSet& set, Net& net,
                                                        const double* inputs, double* outputs) {
  Layer* first = net.layers[0];
  Layer* last = net.layers[net.layer_count - 1];
  if (first == nullptr || last == nullptr) return false;
  if (inputs != nullptr) {
    for (std::int32_t i = 0; i < first->neuron_count; ++i) first->neurons[i].output = inputs[i];
  }
  for (std::int32_t l = 1; l < net.layer_count; ++l) {
    dispatch_forward(set, net.layers[l], net.layers[l - 1]);
  }
  if (outputs != nullptr) {
    for (std::int32_t i = 0; i < last->neuron_count; ++i) outputs[i] = last->neurons[i].output;
  }
  return true;
}

__attribute__((always_inline)) inline double train_with(const KernelSet& set, Net& net,
                                                        const double* inputs, double* outputs,
                                                        const double* targets) {
  if (!forward_with(set, net, inputs, outputs)) return 0.0;
  Layer** layers = net.layers;
  const std::int32_t last = net.layer_count - 1;
  // Without targets the last deltas stay and the step runs on them.
  const double error = targets != nullptr ? set.output_deltas(*layers[last], targets) : 0.0;
  // From the last hidden layer down, each layer's deltas and then the update
  // of the layer after it (its biases and the weights this layer holds); then
  // the update of layer 1. This gives what all the deltas and then all the
  // updates would: layer l's weights change only after layer l's deltas are
  // formed from them, and layer l - 1's only after its own deltas, so every
  // delta still comes from the weights as they stood before the step.
  for (std::int32_t l = last - 1; l >= 1; --l) {
    dispatch_backward_update(set, layers[l], layers[l + 1], net.rate, net.momentum);
  }
  dispatch_update(set, layers[1], layers[0], net.rate, net.momentum);
  return error;
}

// The first layer's outputs from the inputs, bit for bit: a copy of bytes,
// which raises nothing on any unit, where the tiny set is to run.
void tiny_load_inputs(Net& net, const double* inputs) {
  if (inputs == nullptr) return;
  Neuron* const neurons = net.layers[0]->neurons;
  const std::int32_t count = net.layers[0]->neuron_count;
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(&neurons[i].output, &inputs[i], sizeof(double));
  }
}

// What runs in the default environment, as in_default_environment takes it.

void tiny_pass(Net* net, double* outputs) { tiny_forward_pass(*net, nullptr, outputs); }

double tiny_step(Net* net, double* outputs, const double* targets) {
  return tiny_training_step(*net, nullptr, outputs, targets);
}

// The pass and the step layer by layer, out of line so that a call the tiny
// set takes pays for none of their registers and stack.

__attribute__((noinline)) void pass_layer_by_layer(Net* net, const double* inputs,
                                                   double* outputs) {
  forward_with(kernel_set(net->kernels), *net, inputs, outputs);
}

__attribute__((noinline)) double step_layer_by_layer(Net* net, const double* inputs,
                                                     double* outputs, const double* targets) {
  return train_with(kernel_set(net->kernels), *net, inputs, outputs, targets);
}

}  // namespace

bool dispatch_forward_with(const KernelSet& set, Net& net, const double* inputs, double* outputs) {
  return forward_with(set, net, inputs, outputs);
}

double dispatch_training_step_with(const KernelSet& set, Net& net, const double* inputs,
                                   double* outputs, const double* targets) {
  return train_with(set, net, inputs, outputs, targets);
}

void dispatch_forward_pass(Net& net, const double* inputs, double* outputs) {
  if (tiny_runs(net)) {
    tiny_load_inputs(net, inputs);
    return in_default_environment<tiny_pass>(&net, outputs);
  }
  in_default_environment<pass_layer_by_layer>(&net, inputs, outputs);
}

double dispatch_training_step(Net& net, const double* inputs, double* outputs,
                              const double* targets) {
  if (tiny_runs(net)) {
    tiny_load_inputs(net, inputs);
    return in_default_environment<tiny_step>(&net, outputs, targets);
  }
  return in_default_environment<step_layer_by_layer>(&net, inputs, outputs, targets);
}

}  // namespace zembra
