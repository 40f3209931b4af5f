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

// malloc, free and the current calendar time in whole seconds, cut to 32 bits.
Resources system_resources();

}  // namespace zembra
