// What creation and release draw on: memory and the seed clock. The exports
// use malloc, free and the calendar clock; tests pass their own to count or
// fail allocations and to fix the seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembra {

struct Resources {
  void* (*allocate)(void* context, std::size_t bytes);
  void (*release)(void* context, void* block);
  std::uint32_t (*seed)(void* context);  // called at every seeding
  void* context;
};

// A seed from a reading of the calendar clock in its finest ticks (see
// system_resources): the low 32 bits of the count xor the high 32 bits.
std::uint32_t seed_from_ticks(std::uint64_t ticks);

// malloc, free and a seed from the calendar clock: nanoseconds since 1970 on
// POSIX systems, 100-nanosecond ticks since 1601 on Windows. Each seeding
// returns once the clock has moved past its reading, so that networks made
// one after another differ.
Resources system_resources();

}  // namespace zembra
