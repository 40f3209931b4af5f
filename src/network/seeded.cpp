/*
 * Runs the ordinary creators on resources whose seeds are computed from the host's seed and a
 * running count, so equal arguments draw equal seeds. Memory requests pass through to the caller's
 * resources unchanged.
 */
#include "seeded.h"

namespace zembra {

namespace {

// The resources a seeded creation runs on: the host's memory, and seeds
// numbered in the order the builders ask for them.
struct SeededResources {
  const Resources* memory;
  std::uint32_t seed;
  std::uint32_t seedings;
};

// The result points at `state`, which must outlive it. The lambdas capture nothing, as plain
// function pointers require, and reach the state through context.
Resources seeded(SeededResources& state) {
  Resources resources{};
  resources.allocate = [](void* context, std::size_t bytes) {
    const Resources& memory = *static_cast<SeededResources*>(context)->memory;
    return memory.allocate(memory.context, bytes);
  };
  resources.release = [](void* context, void* block) {
    const Resources& memory = *static_cast<SeededResources*>(context)->memory;
    memory.release(memory.context, block);
  };
  resources.seed = [](void* context) {
    auto& state = *static_cast<SeededResources*>(context);
    return seeding_seed(state.seed, state.seedings++);
  };
  resources.context = &state;
  return resources;
}

}  // namespace

std::uint32_t seeding_seed(std::uint32_t seed, std::uint32_t seeding) {
  // Seeding 0 leaves the seed itself to be mixed; seed 0 then yields 0, since shifts and products
  // keep it.
  std::uint32_t h = seed + seeding * 0x9E3779B9u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

Net* Net_create_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                       const ActivationKind* layer_kinds, std::uint32_t seed,
                       const Resources& resources) {
  // A local is enough: the network keeps no pointer to its resources.
  SeededResources state{&resources, seed, 0};
  return Net_create(layer_count, sizes, layer_kinds, seeded(state));
}

Net* Net_create_ex_seeded(std::int32_t layer_count, const std::int32_t* sizes,
                          const ActivationKind* const* neuron_kinds, std::uint32_t seed,
                          const Resources& resources) {
  SeededResources state{&resources, seed, 0};
  return Net_create_ex(layer_count, sizes, neuron_kinds, seeded(state));
}

}  // namespace zembra
