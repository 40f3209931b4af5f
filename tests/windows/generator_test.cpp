// The generator as the Windows build compiles it. There RAND_MAX is 32767, so
// the draws come from the C runtime's srand and rand; they must be the same
// sequence that the library's own recurrence gives elsewhere, so that one seed
// gives one network on every platform.
#include "network/generator.h"

#include <cstdint>
#include <cstdlib>

#include "check.h"
#include "network/network.h"

static_assert(RAND_MAX == 32767, "this test covers the C runtime's generator");

namespace {

// The first draws after seeding with 1.
constexpr std::int32_t SEED_1_DRAWS[8] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};

double weight_of(std::int32_t draw) { return static_cast<double>(draw) / 16383.5 - 1.0; }

void* system_allocate(void*, std::size_t bytes) { return std::malloc(bytes); }
void system_release(void*, void* block) { std::free(block); }
std::uint32_t seed_of_one(void*) { return 1; }

void test_draws_after_seed_1() {
  zembra::Generator generator;
  zembra::generator_seed(generator, 1);
  bool same = true;
  for (const std::int32_t expected : SEED_1_DRAWS) {
    same = same && zembra::generator_draw(generator) == expected;
  }
  CHECK(same, "seed 1 draws 41, 18467, 6334, 26500, 19169, ...");
  zembra::generator_seed(generator, 1);
  CHECK(zembra::generator_draw(generator) == 41, "seeding again starts the sequence again");
  zembra::generator_seed(generator, 1);
  CHECK(zembra::random_weight(generator) == weight_of(41), "a draw maps onto [-1, 1]");
}

// Every seeding of a creation through the seam uses 1: a 3-2 network then
// holds the first draws as its biases and, row by row, its weights.
void test_network_from_seed_1() {
  const std::int32_t sizes[2] = {3, 2};
  const zembra::ActivationKind kinds[2] = {zembra::ACT_SIGMOID, zembra::ACT_SIGMOID};
  const zembra::Resources resources{system_allocate, system_release, seed_of_one, nullptr};
  Net* net = zembra::Net_create(2, sizes, kinds, resources);
  if (!CHECK(net != nullptr, "Net_create builds a 3-2 network")) return;
  bool biases = true;
  bool weights = true;
  for (int i = 0; i < 3; ++i)
    biases = biases && net->layers[0]->neurons[i].bias == weight_of(SEED_1_DRAWS[i]);
  for (int i = 0; i < 2; ++i)
    biases = biases && net->layers[1]->neurons[i].bias == weight_of(SEED_1_DRAWS[i]);
  for (int x = 0; x < 6; ++x)
    weights = weights && net->layers[0]->weights[x] == weight_of(SEED_1_DRAWS[x]);
  CHECK(biases, "each layer's biases are the first draws from the seed");
  CHECK(weights, "the weights are the first draws from the seed, row by row");
  zembra::Net_release(net, resources);
}

}  // namespace

int main() {
  test_draws_after_seed_1();
  test_network_from_seed_1();
  return check_summary("generator_test");
}
