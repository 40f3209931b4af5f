#include <cstddef>
#include <cstdint>

#include "../../include/zembra.h"
#include "../platform/cpu.h"
#include "generator.h"
#include "network.h"

namespace zembra {

namespace {

// A matrix must index with 32-bit signed arithmetic.
constexpr std::int64_t MATRIX_LIMIT = std::int64_t{1} << 31;

// Rows of a multiple of 128 doubles get one cache line of padding (see
// Layer::row_padding); other rows are packed.
std::int32_t row_padding_for(std::int32_t next_count) {
  return next_count > 0 && next_count % 128 == 0 ? 8 : 0;
}

// kinds[i * stride] is the kind of neuron i: stride 0 gives one kind to all.
Neuron* neurons_build(const ActivationKind* kinds, std::size_t stride, std::int32_t count,
                      const Resources& resources) {
  auto* neurons = static_cast<Neuron*>(
      resources.allocate(resources.context, static_cast<std::size_t>(count) * sizeof(Neuron)));
  // Seeded whether or not the block came, as the draws' reproducibility rule says.
  Generator generator;
  generator_seed(generator, resources.seed(resources.context));
  if (neurons == nullptr) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) neurons[i] = Neuron{};
  for (std::int32_t i = 0; i < count; ++i) {
    neurons[i].bias = random_weight(generator);
    const ActivationPair pair = activation_pair(kinds[static_cast<std::size_t>(i) * stride]);
    neurons[i].activate = pair.activate;
    neurons[i].derivative = pair.derivative;
  }
  return neurons;
}

Layer* layer_build(std::int32_t neuron_count, LayerRole role, const ActivationKind* kinds,
                   std::size_t stride, std::int32_t next_count, const Resources& resources) {
  auto* layer = static_cast<Layer*>(resources.allocate(resources.context, sizeof(Layer)));
  if (layer == nullptr) return nullptr;
  *layer = Layer{nullptr, neuron_count, next_count, nullptr, nullptr, 0};
  layer->neurons = neurons_build(kinds, stride, neuron_count, resources);
  if (layer->neurons == nullptr) {
    resources.release(resources.context, layer);
    return nullptr;
  }
  if (role == LAYER_OUTPUT) return layer;

  layer->row_padding = row_padding_for(next_count);
  const std::size_t row_length = static_cast<std::size_t>(next_count);
  const std::size_t row_stride = row_length + static_cast<std::size_t>(layer->row_padding);
  const std::size_t entries = static_cast<std::size_t>(neuron_count) * row_stride;
  layer->weights =
      static_cast<double*>(resources.allocate(resources.context, entries * sizeof(double)));
  layer->weight_changes =
      static_cast<double*>(resources.allocate(resources.context, entries * sizeof(double)));
  if (layer->weights == nullptr || layer->weight_changes == nullptr) {
    Layer_free(layer, resources);
    return nullptr;
  }
  Generator generator;
  generator_seed(generator, resources.seed(resources.context));
  // Row by row, so the draws come in the order of the unpadded layout; the
  // padding holds zeros.
  for (std::size_t row = 0; row < entries; row += row_stride) {
    for (std::size_t x = row; x < row + row_stride; ++x) {
      layer->weights[x] = x - row < row_length ? random_weight(generator) : 0.0;
      layer->weight_changes[x] = 0.0;
    }
  }
  return layer;
}

// Everything that can be refused without allocating: counts, sizes, matrix
// limits. Refused shapes allocate nothing and seed nothing.
bool shape_is_valid(std::int32_t layer_count, const std::int32_t* sizes) {
  if (layer_count < 2 || sizes == nullptr) return false;
  for (std::int32_t i = 0; i < layer_count; ++i) {
    if (sizes[i] < 1) return false;
    if (i + 1 < layer_count && std::int64_t{sizes[i]} * sizes[i + 1] >= MATRIX_LIMIT) return false;
  }
  return true;
}

// Builds the layers in order with build(i, role, next_count); on any failure
// releases everything and returns null rather than a network with holes.
template <typename BuildLayer>
Net* net_build(std::int32_t layer_count, const std::int32_t* sizes, const Resources& resources,
               BuildLayer build) {
  auto* net = static_cast<Net*>(resources.allocate(resources.context, sizeof(Net)));
  if (net == nullptr) return nullptr;
  *net = Net{nullptr, layer_count, 0.0, 0.0, 0, kernels_for_cpu()};
  net->layers = static_cast<Layer**>(resources.allocate(
      resources.context, static_cast<std::size_t>(layer_count) * sizeof(Layer*)));
  if (net->layers == nullptr) {
    resources.release(resources.context, net);
    return nullptr;
  }
  for (std::int32_t i = 0; i < layer_count; ++i) net->layers[i] = nullptr;
  for (std::int32_t i = 0; i < layer_count; ++i) {
    const bool last = i == layer_count - 1;
    const LayerRole role = i == 0 ? LAYER_INPUT : last ? LAYER_OUTPUT : LAYER_HIDDEN;
    net->layers[i] = build(i, role, last ? 0 : sizes[i + 1]);
    if (net->layers[i] == nullptr) {
      Net_release(net, resources);
      return nullptr;
    }
  }
  return net;
}

}  // namespace

Neuron* Neurons_new(ActivationKind kind, std::int32_t count, const Resources& resources) {
  return neurons_build(&kind, 0, count, resources);
}

Neuron* Neurons_new_ex(const ActivationKind* kinds, std::int32_t count,
                       const Resources& resources) {
  return neurons_build(kinds, 1, count, resources);
}

Layer* Layer_new(std::int32_t neuron_count, LayerRole role, ActivationKind kind,
                 std::int32_t next_count, const Resources& resources) {
  return layer_build(neuron_count, role, &kind, 0, next_count, resources);
}

Layer* Layer_new_ex(std::int32_t neuron_count, LayerRole role, const ActivationKind* kinds,
                    std::int32_t next_count, const Resources& resources) {
  return layer_build(neuron_count, role, kinds, 1, next_count, resources);
}

Net* Net_create(std::int32_t layer_count, const std::int32_t* sizes,
                const ActivationKind* layer_kinds, const Resources& resources) {
  if (!shape_is_valid(layer_count, sizes) || layer_kinds == nullptr) return nullptr;
  return net_build(layer_count, sizes, resources,
                   [&](std::int32_t i, LayerRole role, std::int32_t next_count) {
                     return Layer_new(sizes[i], role, layer_kinds[i], next_count, resources);
                   });
}

Net* Net_create_ex(std::int32_t layer_count, const std::int32_t* sizes,
                   const ActivationKind* const* neuron_kinds, const Resources& resources) {
  if (!shape_is_valid(layer_count, sizes) || neuron_kinds == nullptr) return nullptr;
  for (std::int32_t i = 0; i < layer_count; ++i) {
    if (neuron_kinds[i] == nullptr) return nullptr;
  }
  return net_build(layer_count, sizes, resources,
                   [&](std::int32_t i, LayerRole role, std::int32_t next_count) {
                     return Layer_new_ex(sizes[i], role, neuron_kinds[i], next_count, resources);
                   });
}

std::int32_t kernels_for_cpu() {
  if (cpu_has_avx2()) return KERNELS_AVX2;
  if (cpu_has_sse2()) return KERNELS_SSE2;
  return KERNELS_REFERENCE;
}

bool kernels_available(std::int32_t kernels) {
  switch (kernels) {
    case KERNELS_REFERENCE: return true;
    case KERNELS_SSE2: return cpu_has_sse2();
    case KERNELS_AVX2: return cpu_has_avx2();
    default: return false;
  }
}

}  // namespace zembra

extern "C" {

ZEMBRA_API Net* ZEMBRA_CALL Net_new(std::int32_t layer_count, const std::int32_t* sizes,
                                    const std::int32_t* layer_kinds) {
  return zembra::Net_create(layer_count, sizes, layer_kinds, zembra::system_resources());
}

ZEMBRA_API Net* ZEMBRA_CALL Net_new_ex(std::int32_t layer_count, const std::int32_t* sizes,
                                       const std::int32_t* const* neuron_kinds) {
  return zembra::Net_create_ex(layer_count, sizes, neuron_kinds, zembra::system_resources());
}

}
