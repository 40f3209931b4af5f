// What each of the second library's four own exports does, as calls.h does
// for the eight: the exports (ext_exports.cpp) are one line each into these.
#pragma once

#include <cstdint>

#include "network/records.h"

namespace zembra {

Net* net_new_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                    const std::int32_t* layer_kinds, std::uint32_t seed);
Net* net_new_ex_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                       const std::int32_t* const* neuron_kinds, std::uint32_t seed);
std::int64_t net_save(const Net* net, void* buffer, std::int64_t capacity);
Net* net_load(const void* bytes, std::int64_t size);

}  // namespace zembra
