// The eight exports, in the order of zembra.h, zembra.map and the .def files.
// Each reads top to bottom in the order its call runs: the null checks, the
// choice between the tiny set and the layer-by-layer pass, the copy of the
// inputs, the floating-point environment, the work, the copy of the outputs.
//
// Every call that computes does so in the default floating-point environment
// and gives the host back its own (platform/floating_point.h). The host's
// environment is read as late as it can be: after the checks of the records
// and the copy of the inputs, which no floating-point setting changes. On
// Zen 3 the read waits for the floating-point work in flight before it, and
// that work, the host's, then has longer to finish (docs/performance.md).
// The copy of the outputs is the work's last act in a pass; a step makes it
// before it reads the targets, which may be the same array.
#include <cstdint>
#include <cstring>

#include "../include/zembra.h"
#include "entry.h"
#include "network/network.h"
#include "platform/floating_point.h"
#include "propagation/dispatch.h"
#include "propagation/kernel_choice.h"
#include "propagation/tiny/tiny_kernels.h"

namespace zembra {

namespace {

// Whether the tiny set takes the whole network in one call: the network's
// kernels name it, and the network is as creation builds it, every layer
// there with a matrix in all but the last. Any other network goes layer by
// layer, where the dispatch's guards skip what is missing.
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

// The first layer's outputs from the inputs, unless null, bit for bit: a
// copy of bytes, which raises nothing on any unit, so that it can come
// before the environment is read. The layer-by-layer pass, which must first
// find the layers there, makes its own.
__attribute__((always_inline)) inline void load_inputs(Net& net, const double* inputs) {
  if (inputs == nullptr) return;
  Neuron* const neurons = net.layers[0]->neurons;
  const std::int32_t count = net.layers[0]->neuron_count;
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(&neurons[i].output, &inputs[i], sizeof(double));
  }
}

}  // namespace

}  // namespace zembra

using namespace zembra;

extern "C" {

ZEMBRA_API Net* ZEMBRA_CALL Net_new(std::int32_t layer_count, const std::int32_t* sizes,
                                    const std::int32_t* layer_kinds) {
  return new_network<Net_create>(layer_count, sizes, layer_kinds);
}

ZEMBRA_API Net* ZEMBRA_CALL Net_new_ex(std::int32_t layer_count, const std::int32_t* sizes,
                                       const std::int32_t* const* neuron_kinds) {
  return new_network<Net_create_ex>(layer_count, sizes, neuron_kinds);
}

ZEMBRA_API void ZEMBRA_CALL Net_free(Net* net) { Net_release(net, system_resources()); }

ZEMBRA_API void ZEMBRA_CALL NetSetRate(Net* net, double rate) { Net_set_rate(net, rate); }

ZEMBRA_API void ZEMBRA_CALL NetSetMomentum(Net* net, double momentum) {
  Net_set_momentum(net, momentum);
}

ZEMBRA_API void ZEMBRA_CALL NetSetType(Net* net, std::int32_t type) { Net_set_type(net, type); }

ZEMBRA_API void ZEMBRA_CALL NetExec(Net* net, const double* inputs, double* outputs) {
  if (net == nullptr) return;
  if (tiny_runs(*net)) {
    load_inputs(*net, inputs);
    return in_default_environment<tiny_forward_pass>(net, outputs);
  }
  in_default_environment<forward_layer_by_layer>(net, inputs, outputs);
}

ZEMBRA_API double ZEMBRA_CALL NetTrain(Net* net, const double* inputs, double* outputs,
                                       const double* targets) {
  if (net == nullptr) return 0.0;
  if (tiny_runs(*net)) {
    load_inputs(*net, inputs);
    return figure_in_default_environment<tiny_training_step>(net, outputs, targets);
  }
  return figure_in_default_environment<train_layer_by_layer>(net, inputs, outputs, targets);
}

}  // extern "C"
