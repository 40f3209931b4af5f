#include "dispatch.h"

#include "forward.h"
#include "kernel_choice.h"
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
    default: return kernel_set_of(Layer_forward, Layer_output_deltas, Layer_backward, Layer_update);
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
  Layer_copy_outputs(*last, outputs);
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
    dispatch_backward(set, layers[l], layers[l + 1]);
    dispatch_update(set, layers[l + 1], layers[l], net.rate, net.momentum);
  }
  dispatch_update(set, layers[1], layers[0], net.rate, net.momentum);
  return error;
}

}  // namespace

bool dispatch_forward_with(const KernelSet& set, Net& net, const double* inputs, double* outputs) {
  return forward_with(set, net, inputs, outputs);
}

double dispatch_training_step_with(const KernelSet& set, Net& net, const double* inputs,
                                   double* outputs, const double* targets) {
  return train_with(set, net, inputs, outputs, targets);
}

// Out of line from the exports, so that a call the tiny set takes pays for
// none of their registers and stack.

void forward_layer_by_layer(Net* net, const double* inputs, double* outputs) {
  forward_with(kernel_set(net->kernels), *net, inputs, outputs);
}

double train_layer_by_layer(Net* net, const double* inputs, double* outputs,
                            const double* targets) {
  return train_with(kernel_set(net->kernels), *net, inputs, outputs, targets);
}

}  // namespace zembra
