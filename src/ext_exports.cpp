// The second library's own four exports, in the order of zembra_ext.h,
// zembra_ext.map and its .def files, each written out as the eight of
// exports.cpp are; those eight come from exports.cpp itself.
//
// The seeded creators compute as the others do (their weights come from a
// division), so in the default floating-point environment (entry.h).
// Saving and loading move bits and compute nothing: they run in the host's,
// and a loaded network gets the kernel set a new one of its shape would.
#include <cstdint>

#include "../include/zembra_ext.h"
#include "entry.h"
#include "network/bytes.h"
#include "network/seeded.h"

using namespace zembra;

extern "C" {

ZEMBRA_API Net* ZEMBRA_CALL Net_new_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                                           const std::int32_t* layer_kinds, std::uint32_t seed) {
  return new_network<Net_create_seeded>(layer_count, sizes, layer_kinds, seed);
}

ZEMBRA_API Net* ZEMBRA_CALL Net_new_ex_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                                              const std::int32_t* const* neuron_kinds,
                                              std::uint32_t seed) {
  return new_network<Net_create_ex_seeded>(layer_count, sizes, neuron_kinds, seed);
}

ZEMBRA_API std::int64_t ZEMBRA_CALL NetSave(const Net* net, void* buffer, std::int64_t capacity) {
  return Net_write(net, buffer, capacity);
}

ZEMBRA_API Net* ZEMBRA_CALL Net_load(const void* bytes, std::int64_t size) {
  return build_with_kernels<Net_read>(bytes, size);
}

}  // extern "C"
