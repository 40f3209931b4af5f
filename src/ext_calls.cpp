#include "ext_calls.h"

#include "network/bytes.h"
#include "network/seeded.h"
#include "platform/floating_point.h"
#include "propagation/kernel_choice.h"

namespace zembra {

namespace {

Net* create_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                   const std::int32_t* layer_kinds, std::uint32_t seed) {
  return kernels_choose(
      Net_create_seeded(layer_count, sizes, layer_kinds, seed, system_resources()));
}

Net* create_ex_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                      const std::int32_t* const* neuron_kinds, std::uint32_t seed) {
  return kernels_choose(
      Net_create_ex_seeded(layer_count, sizes, neuron_kinds, seed, system_resources()));
}

}  // namespace

// The seeded creators compute as the others do (their weights come from a
// division), so in the default floating-point environment. Saving and
// loading move bits and compute nothing: they run in the host's.

Net* net_new_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                    const std::int32_t* layer_kinds, std::uint32_t seed) {
  return in_default_environment<create_seeded>(layer_count, sizes, layer_kinds, seed);
}

Net* net_new_ex_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                       const std::int32_t* const* neuron_kinds, std::uint32_t seed) {
  return in_default_environment<create_ex_seeded>(layer_count, sizes, neuron_kinds, seed);
}

std::int64_t net_save(const Net* net, void* buffer, std::int64_t capacity) {
  return Net_write(net, buffer, capacity);
}

// A loaded network runs on the kernel set that a new one of its shape would.
Net* net_load(const void* bytes, std::int64_t size) {
  return kernels_choose(Net_read(bytes, size, system_resources()));
}

}  // namespace zembra
