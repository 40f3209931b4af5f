// Creation from the host's seed instead of the clock: the second library's
// creators.
#pragma once

#include <cstdint>

#include "network.h"

namespace zembra {

// The seed of seeding number `seeding` (0 for the first) of a creation from
// `seed`: murmur3's 32-bit finaliser of seed + seeding × 0x9E3779B9, modulo
// 2^32. The multiplier is odd and the finaliser a bijection, so the seedings
// of one creation never share a seed, and no layer starts from the sequence
// of another.
std::uint32_t seeding_seed(std::uint32_t seed, std::uint32_t seeding);

// Net_create and Net_create_ex with every seeding drawn from seed in order,
// the rest of `resources` as given.
Net* Net_create_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                       const ActivationKind* layer_kinds, std::uint32_t seed,
                       const Resources& resources);
Net* Net_create_ex_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                          const ActivationKind* const* neuron_kinds, std::uint32_t seed,
                          const Resources& resources);

}  // namespace zembra
