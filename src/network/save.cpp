/*
 * Turns a network into one run of bytes: header, layer sizes, neuron kinds and zero padding, then
 * layer by layer the neurons' doubles and both matrices, and last a checksum. Net_write walks the
 * layers once to work out the size, and again to write only when the buffer can hold it all. The
 * checksum is fed in the order of writing. Net_read in load.cpp expects exactly this layout, so a
 * change of order or width has to be made in both.
 */
#include <cstddef>
#include <cstdint>

#include "bytes.h"
#include "checksum.h"
#include "format.h"
#include "layout.h"

namespace zembra {

namespace {

// Bytes from the start of the neurons' doubles: the header, a size per
// layer and a kind per neuron, rounded up to a whole double.
std::uint64_t tables_bytes(std::uint64_t layer_count, std::uint64_t neurons) {
  // Adding 7 before the division rounds up: a sum of 60 becomes 64, while 64 stays 64.
  return (format::HEADER_BYTES + 4 * layer_count + 4 * neurons + 7) / 8 * 8;
}

// A matrix's rows without their padding, each hashed as soon as it is
// written, while it is still in the cache: one pass over the memory, not two.
unsigned char* store_matrix(unsigned char* at, const Layer& layer, const double* matrix,
                            Checksum& sum) {
  const std::size_t row_length = static_cast<std::size_t>(layer.next_count);
  const std::size_t stride = row_stride(layer, layer.next_count);
  for (std::int32_t row = 0; row < layer.neuron_count; ++row) {
    format::store_doubles(at, matrix + static_cast<std::size_t>(row) * stride, row_length);
    sum.add(at, 8 * row_length);
    at += 8 * row_length;
  }
  return at;
}

}  // namespace

// Returns the size needed whether or not it wrote, so a caller can ask with a null buffer first; a
// result above capacity means the buffer was left untouched. 0 stands for a null network or an
// empty layer slot.
std::int64_t Net_write(const Net* net, void* buffer, std::int64_t capacity) {
  if (net == nullptr) return 0;
  std::uint64_t neurons = 0;
  std::uint64_t entries = 0;
  for (std::int32_t l = 0; l < net->layer_count; ++l) {
    const Layer* layer = net->layers[l];
    if (layer == nullptr) return 0;
    neurons += static_cast<std::uint64_t>(layer->neuron_count);
    // The output layer's next_count is 0 and adds nothing: sizes 2, 3, 1 give 2 × 3 + 3 × 1 = 9
    // entries per matrix.
    entries += std::uint64_t{static_cast<std::uint32_t>(layer->neuron_count)} *
               static_cast<std::uint32_t>(layer->next_count);
  }
  const std::uint64_t size = tables_bytes(static_cast<std::uint64_t>(net->layer_count), neurons) +
                             8 * format::NEURON_DOUBLES * neurons + 2 * 8 * entries +
                             format::CHECKSUM_BYTES;
  const auto count = static_cast<std::int64_t>(size);
  if (buffer == nullptr || capacity < count) return count;

  auto* const start = static_cast<unsigned char*>(buffer);
  std::memcpy(start, format::MAGIC, sizeof format::MAGIC);
  format::store_u32(start + format::AT_VERSION, format::VERSION);
  format::store_u32(start + format::AT_LAYER_COUNT, static_cast<std::uint32_t>(net->layer_count));
  format::store_u64(start + format::AT_SIZE, size);
  format::store_double(start + format::AT_RATE, net->rate);
  format::store_double(start + format::AT_MOMENTUM, net->momentum);
  format::store_u32(start + format::AT_TYPE, static_cast<std::uint32_t>(net->type));
  format::store_u32(start + format::AT_RESERVED, 0);
  unsigned char* at = start + format::HEADER_BYTES;
  for (std::int32_t l = 0; l < net->layer_count; ++l, at += 4) {
    format::store_u32(at, static_cast<std::uint32_t>(net->layers[l]->neuron_count));
  }
  for (std::int32_t l = 0; l < net->layer_count; ++l) {
    const Layer& layer = *net->layers[l];
    for (std::int32_t i = 0; i < layer.neuron_count; ++i, at += 4) {
      // The function pointers are not stored: loading finds them again from the kind.
      format::store_u32(at, static_cast<std::uint32_t>(layer.neurons[i].kind));
    }
  }
  while ((at - start) % 8 != 0) *at++ = 0;
  // The reader hashes everything before the checksum in a single call, so each byte has to be
  // added here once, in order, starting with the header and tables.
  Checksum sum;
  sum.add(start, static_cast<std::size_t>(at - start));
  for (std::int32_t l = 0; l < net->layer_count; ++l) {
    const Layer& layer = *net->layers[l];
    unsigned char* const neurons = at;
    for (std::int32_t i = 0; i < layer.neuron_count; ++i, at += 8 * format::NEURON_DOUBLES) {
      const Neuron& neuron = layer.neurons[i];
      format::store_double(at, neuron.bias);
      format::store_double(at + 8, neuron.bias_change);
      format::store_double(at + 16, neuron.output);
      format::store_double(at + 24, neuron.delta);
      format::store_double(at + 32, neuron.net_input);
    }
    sum.add(neurons, static_cast<std::size_t>(at - neurons));
    // Null in the output layer, which therefore ends after its neurons.
    if (layer.weights != nullptr) {
      at = store_matrix(at, layer, layer.weights, sum);
      at = store_matrix(at, layer, layer.weight_changes, sum);
    }
  }
  format::store_u64(at, sum.value());
  return count;
}

}  // namespace zembra
