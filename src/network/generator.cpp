/*
 * Seeds a generator and turns its draws into starting weights; seeding comes first, since every
 * draw continues from the state before it.
 */
#include "generator.h"

#include <cstdlib>

namespace zembra {

#if RAND_MAX == 32767

void generator_seed(Generator& generator, std::uint32_t seed) {
  generator.state = seed;
  std::srand(seed);
}

std::int32_t generator_draw(Generator&) { return std::rand(); }

#else

void generator_seed(Generator& generator, std::uint32_t seed) { generator.state = seed; }

std::int32_t generator_draw(Generator& generator) {
  // Unsigned, so the product wraps modulo 2^32 instead of overflowing.
  generator.state = generator.state * 214013u + 2531011u;
  return static_cast<std::int32_t>((generator.state >> 16) & 0x7FFFu);
}

#endif

double random_weight(Generator& generator) {
  // Draw 0 gives -1.0; draw 32767 gives 2.0 - 1.0 = 1.0.
  return static_cast<double>(generator_draw(generator)) / 16383.5 - 1.0;
}

}  // namespace zembra
