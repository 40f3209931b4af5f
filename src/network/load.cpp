#include <cstddef>
#include <cstdint>

#include "bytes.h"
#include "checksum.h"
#include "format.h"
#include "layout.h"
#include "matrices.h"

namespace zembra {

namespace {

// A matrix must index with 32-bit signed arithmetic, as at creation.
constexpr std::uint64_t MATRIX_LIMIT = std::uint64_t{1} << 31;

// Takes count items of `width` bytes from what is left of the input; false,
// taking nothing, when fewer bytes are left. Every count the bytes declare
// passes through here before it is multiplied, so no product overflows.
bool take(std::uint64_t& left, std::uint64_t count, std::uint64_t width) {
  if (count > left / width) return false;
  left -= count * width;
  return true;
}

// What the header and the table of sizes promise, checked against the input's
// size before anything is allocated.
struct Shape {
  std::int32_t layer_count;
  std::uint64_t neurons;
  std::uint64_t entries;        // of the weight matrices
  const unsigned char* sizes;   // layer_count little-endian counts
  const unsigned char* kinds;   // one per neuron, layer by layer
  const unsigned char* values;  // the neurons' doubles and the matrices
};

bool read_shape(const unsigned char* in, std::uint64_t size, Shape& shape) {
  if (size < format::HEADER_BYTES + format::CHECKSUM_BYTES) return false;
  if (std::memcmp(in, format::MAGIC, sizeof format::MAGIC) != 0) return false;
  if (format::load_u32(in + format::AT_VERSION) != format::VERSION) return false;
  if (format::load_u64(in + format::AT_SIZE) != size) return false;
  if (format::load_u32(in + format::AT_RESERVED) != 0) return false;
  const std::uint32_t layer_count = format::load_u32(in + format::AT_LAYER_COUNT);
  if (layer_count < 2 || layer_count > INT32_MAX) return false;

  std::uint64_t left = size - format::HEADER_BYTES - format::CHECKSUM_BYTES;
  if (!take(left, layer_count, 4)) return false;
  const unsigned char* sizes = in + format::HEADER_BYTES;
  std::uint64_t neurons = 0;
  std::uint64_t entries = 0;
  for (std::uint32_t l = 0; l < layer_count; ++l) {
    const std::uint32_t count = format::load_u32(sizes + 4 * l);
    if (count < 1 || count > INT32_MAX) return false;
    if (l + 1 < layer_count) {
      const std::uint32_t next = format::load_u32(sizes + 4 * (l + 1));
      if (next < 1 || next > INT32_MAX) return false;
      if (std::uint64_t{count} * next >= MATRIX_LIMIT) return false;
      entries += std::uint64_t{count} * next;
    }
    // Bounded by layer_count × 2^31 < 2^62: no wrap before take() tests it.
    neurons += count;
  }
  const std::uint64_t tables = format::HEADER_BYTES + 4 * std::uint64_t{layer_count};
  if (!take(left, neurons, 4)) return false;
  const std::uint64_t padding = (tables + 4 * neurons) % 8 == 0 ? 0 : 4;
  if (!take(left, padding, 1)) return false;
  if (!take(left, neurons, 8 * format::NEURON_DOUBLES)) return false;
  if (!take(left, entries, 2 * 8)) return false;
  if (left != 0) return false;
  const unsigned char* kinds = in + tables;
  const unsigned char* values = kinds + 4 * neurons + padding;
  for (const unsigned char* pad = kinds + 4 * neurons; pad < values; ++pad) {
    if (*pad != 0) return false;
  }
  // The records take more room per neuron than the bytes do; where the
  // address space is small that could overflow a size_t.
  if (neurons > SIZE_MAX / sizeof(Neuron)) return false;
  shape = {static_cast<std::int32_t>(layer_count), neurons, entries, sizes, kinds, values};
  return true;
}

const unsigned char* load_matrix(const unsigned char* at, Layer& layer, double* matrix) {
  const std::size_t row_length = static_cast<std::size_t>(layer.next_count);
  const std::size_t stride = row_stride(layer, layer.next_count);
  for (std::int32_t row = 0; row < layer.neuron_count; ++row) {
    double* to = matrix + static_cast<std::size_t>(row) * stride;
    format::load_doubles(at, to, row_length);
    for (std::size_t pad = row_length; pad < stride; ++pad) to[pad] = 0.0;
    at += 8 * row_length;
  }
  return at;
}

// Layer l's record, neurons and matrices from the bytes, allocated as
// creation allocates them; `kinds` and `values` advance past what it read.
Layer* layer_read(std::int32_t count, std::int32_t next, const unsigned char*& kinds,
                  const unsigned char*& values, const Resources& resources) {
  auto* layer = static_cast<Layer*>(resources.allocate(resources.context, sizeof(Layer)));
  if (layer == nullptr) return nullptr;
  *layer = Layer{nullptr, count, next, nullptr, nullptr, 0, nullptr, nullptr, nullptr};
  layer->neurons = static_cast<Neuron*>(
      resources.allocate(resources.context, static_cast<std::size_t>(count) * sizeof(Neuron)));
  if (layer->neurons == nullptr ||
      (next > 0 && Layer_matrices(*layer, count, next, resources) == 0)) {
    Layer_free(layer, resources);
    return nullptr;
  }
  for (std::int32_t i = 0; i < count; ++i, kinds += 4, values += 8 * format::NEURON_DOUBLES) {
    Neuron& neuron = layer->neurons[i];
    neuron = Neuron{};
    neuron.kind = static_cast<ActivationKind>(format::load_u32(kinds));
    const ActivationPair pair = activation_pair(neuron.kind);
    neuron.activate = pair.activate;
    neuron.derivative = pair.derivative;
    format::load_double(values, neuron.bias);
    format::load_double(values + 8, neuron.bias_change);
    format::load_double(values + 16, neuron.output);
    format::load_double(values + 24, neuron.delta);
    format::load_double(values + 32, neuron.net_input);
  }
  if (next > 0) {
    values = load_matrix(values, *layer, layer->weights);
    values = load_matrix(values, *layer, layer->weight_changes);
  }
  return layer;
}

}  // namespace

Net* Net_read(const void* bytes, std::int64_t size, const Resources& resources) {
  if (bytes == nullptr || size <= 0) return nullptr;
  if (static_cast<std::uint64_t>(size) > SIZE_MAX) return nullptr;
  const auto* in = static_cast<const unsigned char*>(bytes);
  Shape shape{};
  if (!read_shape(in, static_cast<std::uint64_t>(size), shape)) return nullptr;
  const std::size_t checked = static_cast<std::size_t>(size) - format::CHECKSUM_BYTES;
  if (checksum(in, checked) != format::load_u64(in + checked)) return nullptr;

  auto* net = static_cast<Net*>(resources.allocate(resources.context, sizeof(Net)));
  if (net == nullptr) return nullptr;
  *net = Net{nullptr, shape.layer_count, 0.0, 0.0, 0, 0};
  format::load_double(in + format::AT_RATE, net->rate);
  format::load_double(in + format::AT_MOMENTUM, net->momentum);
  net->type = static_cast<std::int32_t>(format::load_u32(in + format::AT_TYPE));
  net->layers = static_cast<Layer**>(resources.allocate(
      resources.context, static_cast<std::size_t>(shape.layer_count) * sizeof(Layer*)));
  if (net->layers == nullptr) {
    resources.release(resources.context, net);
    return nullptr;
  }
  for (std::int32_t l = 0; l < shape.layer_count; ++l) net->layers[l] = nullptr;
  // The sizes are read once more here, each once, the count of a layer
  // carried to the matrix before it. The bytes are the host's: should it
  // change a size meanwhile, the counts checked above still bound what is
  // read, so that nothing past the given bytes is.
  const unsigned char* kinds = shape.kinds;
  const unsigned char* values = shape.values;
  std::uint64_t neurons_left = shape.neurons;
  std::uint64_t entries_left = shape.entries;
  std::uint32_t count = format::load_u32(shape.sizes);
  for (std::int32_t l = 0; l < shape.layer_count; ++l) {
    const bool last = l + 1 == shape.layer_count;
    const std::uint32_t next = last ? 0 : format::load_u32(shape.sizes + 4 * (l + 1));
    const std::uint64_t entries = std::uint64_t{count} * next;
    if (count < 1 || count > INT32_MAX || count > neurons_left || next > INT32_MAX ||
        (!last && next < 1) || entries > entries_left) {
      Net_release(net, resources);
      return nullptr;
    }
    neurons_left -= count;
    entries_left -= entries;
    net->layers[l] = layer_read(static_cast<std::int32_t>(count), static_cast<std::int32_t>(next),
                                kinds, values, resources);
    if (net->layers[l] == nullptr) {
      Net_release(net, resources);
      return nullptr;
    }
    count = next;
  }
  return net;
}

}  // namespace zembra
