// The pseudo-random generator behind the initial biases and weights.
#pragma once

#include <cstdint>

namespace zembra {

// Where the C library's rand yields 0 to 32767 it is used as it is. Elsewhere
// (glibc's RAND_MAX is 2^31 - 1) the same recurrence as those runtimes runs
// on a state that each builder keeps for itself, so one seed gives one
// network on every platform and the host's own rand is left alone.
struct Generator {
  std::uint32_t state;
};

void generator_seed(Generator& generator, std::uint32_t seed);

// The next integer in 0..32767.
std::int32_t generator_draw(Generator& generator);

// One draw mapped onto 32768 evenly spaced values from -1.0 to 1.0.
double random_weight(Generator& generator);

}  // namespace zembra
