#include <cstddef>
#include <cstdint>

#include "generator.h"
#include "layout.h"
#include "matrices.h"
#include "network.h"

namespace zembra {

namespace {

// A matrix must index with 32-bit signed arithmetic.
constexpr std::int64_t MATRIX_LIMIT = std::int64_t{1} << 31;

// kinds[i * stride] is the kind of neuron i: stride 0 gives one kind to all.
Neuron* neurons_build(const ActivationKind* kinds, std::size_t stride, std::int32_t count,
                      const Resources& resources) {
  // A 32-bit size_t cannot hold the bytes of every layer the limits allow:
  // such a layer is refused as a failed request is, never handed a block of
  // a wrapped size.
  auto* neurons = static_cast<std::size_t>(count) > SIZE_MAX / sizeof(Neuron)
                      ? nullptr
                      : static_cast<Neuron*>(resources.allocate(
                            resources.context, static_cast<std::size_t>(count) * sizeof(Neuron)));
  // Seeded after the request and before its result is tested: a failed
  // request seeds too.
  Generator generator;
  generator_seed(generator, resources.seed(resources.context));
  if (neurons == nullptr) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) neurons[i] = Neuron{};
  for (std::int32_t i = 0; i < count; ++i) {
    neurons[i].bias = random_weight(generator);
    const ActivationKind kind = kinds[static_cast<std::size_t>(i) * stride];
    const ActivationPair pair = activation_pair(kind);
    neurons[i].activate = pair.activate;
    neurons[i].derivative = pair.derivative;
    neurons[i].kind = kind;
  }
  return neurons;
}

Layer* layer_build(std::int32_t neuron_count, LayerRole role, const ActivationKind* kinds,
                   std::size_t stride, std::int32_t next_count, const Resources& resources) {
  auto* layer = static_cast<Layer*>(resources.allocate(resources.context, sizeof(Layer)));
  if (layer == nullptr) return nullptr;
  *layer = Layer{nullptr, neuron_count, next_count, nullptr, nullptr, 0, nullptr, nullptr, nullptr};
  layer->neurons = neurons_build(kinds, stride, neuron_count, resources);
  if (layer->neurons == nullptr) {
    resources.release(resources.context, layer);
    return nullptr;
  }
  if (role == LAYER_OUTPUT) return layer;

  const std::size_t row_length = static_cast<std::size_t>(next_count);
  const std::size_t row_doubles = Layer_matrices(*layer, neuron_count, next_count, resources);
  if (row_doubles == 0) {
    Layer_free(layer, resources);
    return nullptr;
  }
  const std::size_t entries = static_cast<std::size_t>(neuron_count) * row_doubles;
  Generator generator;
  generator_seed(generator, resources.seed(resources.context));
  // Row by row, so the draws come in the order of the unpadded layout; the
  // padding holds zeros.
  for (std::size_t row = 0; row < entries; row += row_doubles) {
    for (std::size_t x = row; x < row + row_doubles; ++x) {
      layer->weights[x] = x - row < row_length ? random_weight(generator) : 0.0;
      layer->weight_changes[x] = 0.0;
    }
  }
  return layer;
}

// Walks the layers of a shape in order, reading each entry of sizes once, and
// calls visit(i, count, next) with layer i's neuron count and that of the
// layer after it (0 after the last). False, at once, for a layer without
// neurons, a matrix of 2^31 entries or more, or when visit returns false.
template <typename Visit>
bool each_layer(std::int32_t layer_count, const std::int32_t* sizes, Visit visit) {
  std::int32_t count = sizes[0];
  for (std::int32_t i = 0; i < layer_count; ++i) {
    const bool last = i == layer_count - 1;
    const std::int32_t next = last ? 0 : sizes[i + 1];
    if (count < 1 || (!last && next < 1)) return false;
    if (std::int64_t{count} * next >= MATRIX_LIMIT) return false;
    if (!visit(i, count, next)) return false;
    count = next;
  }
  return true;
}

// Builds the layers with build(i, count, role, next) on one walk of the
// sizes, so that each matrix fits the layer after it even if the host changes
// its arrays meanwhile; on any failure releases everything and returns null
// rather than a network with holes.
template <typename BuildLayer>
Net* net_build(std::int32_t layer_count, const std::int32_t* sizes, const Resources& resources,
               BuildLayer build) {
  auto* net = static_cast<Net*>(resources.allocate(resources.context, sizeof(Net)));
  if (net == nullptr) return nullptr;
  *net = Net{nullptr, layer_count, 0.0, 0.0, 0, 0};
  net->layers = static_cast<Layer**>(resources.allocate(
      resources.context, static_cast<std::size_t>(layer_count) * sizeof(Layer*)));
  if (net->layers == nullptr) {
    resources.release(resources.context, net);
    return nullptr;
  }
  for (std::int32_t i = 0; i < layer_count; ++i) net->layers[i] = nullptr;
  const bool built =
      each_layer(layer_count, sizes, [&](std::int32_t i, std::int32_t count, std::int32_t next) {
        net->layers[i] = build(i, count, i == layer_count - 1 ? LAYER_OUTPUT : LAYER_INNER, next);
        return net->layers[i] != nullptr;
      });
  if (!built) {
    Net_release(net, resources);
    return nullptr;
  }
  return net;
}

}  // namespace

Layer* Layer_new(std::int32_t neuron_count, LayerRole role, ActivationKind kind,
                 std::int32_t next_count, const Resources& resources) {
  return layer_build(neuron_count, role, &kind, 0, next_count, resources);
}

Layer* Layer_new_ex(std::int32_t neuron_count, LayerRole role, const ActivationKind* kinds,
                    std::int32_t next_count, const Resources& resources) {
  return layer_build(neuron_count, role, kinds, 1, next_count, resources);
}

// Both creators first walk the shape without allocating, so that a shape
// they refuse costs no allocation and no seeding. The build then reads the
// arrays again, once, and checks what it reads as the first walk did.
Net* Net_create(std::int32_t layer_count, const std::int32_t* sizes,
                const ActivationKind* layer_kinds, const Resources& resources) {
  if (layer_count < 2 || sizes == nullptr || layer_kinds == nullptr) return nullptr;
  if (!each_layer(layer_count, sizes,
                  [](std::int32_t, std::int32_t, std::int32_t) { return true; })) {
    return nullptr;
  }
  return net_build(layer_count, sizes, resources,
                   [&](std::int32_t i, std::int32_t count, LayerRole role, std::int32_t next) {
                     return Layer_new(count, role, layer_kinds[i], next, resources);
                   });
}

Net* Net_create_ex(std::int32_t layer_count, const std::int32_t* sizes,
                   const ActivationKind* const* neuron_kinds, const Resources& resources) {
  if (layer_count < 2 || sizes == nullptr || neuron_kinds == nullptr) return nullptr;
  if (!each_layer(layer_count, sizes, [&](std::int32_t i, std::int32_t, std::int32_t) {
        return neuron_kinds[i] != nullptr;
      })) {
    return nullptr;
  }
  return net_build(
      layer_count, sizes, resources,
      [&](std::int32_t i, std::int32_t count, LayerRole role, std::int32_t next) -> Layer* {
        const ActivationKind* kinds = neuron_kinds[i];
        if (kinds == nullptr) return nullptr;
        return Layer_new_ex(count, role, kinds, next, resources);
      });
}

}  // namespace zembra
