// The second library's own four exports, in the order of zembra_ext.h,
// zembra_ext.map and its .def files; the eight come from exports.cpp.
#include "../include/zembra_ext.h"
#include "ext_calls.h"

extern "C" {

// clang-format off
ZEMBRA_API Net* ZEMBRA_CALL Net_new_seeded(std::int32_t layer_count, const std::int32_t* sizes, const std::int32_t* layer_kinds, std::uint32_t seed) { return zembra::net_new_seeded(layer_count, sizes, layer_kinds, seed); }
ZEMBRA_API Net* ZEMBRA_CALL Net_new_ex_seeded(std::int32_t layer_count, const std::int32_t* sizes, const std::int32_t* const* neuron_kinds, std::uint32_t seed) { return zembra::net_new_ex_seeded(layer_count, sizes, neuron_kinds, seed); }
ZEMBRA_API std::int64_t ZEMBRA_CALL NetSave(const Net* net, void* buffer, std::int64_t capacity) { return zembra::net_save(net, buffer, capacity); }
ZEMBRA_API Net* ZEMBRA_CALL Net_load(const void* bytes, std::int64_t size) { return zembra::net_load(bytes, size); }
// clang-format on
}
