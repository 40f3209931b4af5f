// Resources for tests: a fixed seed, and allocations counted (and, on
// request, failed) so that leaks and stray allocations show.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "network/network.h"

struct TestResources {
  std::uint32_t seed_value = 1;
  long fail_at = 0;  // the allocation number that fails, counted from 1; 0 for none
  long attempts = 0;
  long allocations = 0;
  long releases = 0;
  long seedings = 0;

  long outstanding() const { return allocations - releases; }

  zembra::Resources resources() {
    return {
        [](void* self, std::size_t bytes) -> void* {
          auto* r = static_cast<TestResources*>(self);
          if (++r->attempts == r->fail_at) return nullptr;
          void* block = std::malloc(bytes);
          if (block != nullptr) ++r->allocations;
          return block;
        },
        [](void* self, void* block) {
          ++static_cast<TestResources*>(self)->releases;
          std::free(block);
        },
        [](void* self) {
          auto* r = static_cast<TestResources*>(self);
          ++r->seedings;
          return r->seed_value;
        },
        this,
    };
  }
};
