// Resources for tests, the one seam every suite and the fuzz target build
// networks through: a fixed seed, and every block counted (and, on request,
// refused) so that leaks, stray allocations and foreign releases show. Needs
// no test framework.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "network/network.h"

struct TestResources {
  std::uint32_t seed_value = 1;
  long fail_at = 0;             // the allocation that fails, counted from 1; 0 for none
  bool fail_all_after = false;  // once out of memory, stay out
  // Run at every seeding, before the seed is handed over: the moment the
  // creators read the clock.
  void (*on_seed)(void* context) = nullptr;
  void* on_seed_context = nullptr;
  // Hand out every block 8 bytes past a cache line, the worst start a
  // matrix can get, instead of where malloc puts it.
  bool misalign = false;

  long attempts = 0;     // allocations asked for
  long allocations = 0;  // blocks handed out
  long releases = 0;     // blocks given back
  long seedings = 0;
  std::size_t bytes = 0;      // in the blocks handed out
  long foreign_releases = 0;  // releases of blocks this seam never gave, or gave back already
  std::vector<void*> held;    // blocks handed out and not yet given back

  long outstanding() const { return static_cast<long>(held.size()); }

  zembra::Resources resources() {
    return {
        [](void* self, std::size_t size) -> void* {
          auto& r = *static_cast<TestResources*>(self);
          const long n = ++r.attempts;
          if (r.fail_at != 0 && (n == r.fail_at || (r.fail_all_after && n > r.fail_at))) {
            return nullptr;
          }
          void* block = nullptr;
          if (r.misalign) {
            // The line before the block is the allocation's own, so that
            // the release below finds where it began.
            void* line = std::aligned_alloc(64, (size + 8 + 64 + 63) / 64 * 64);
            if (line != nullptr) {
              block = static_cast<char*>(line) + 64 + 8;
              std::memcpy(static_cast<char*>(block) - 8 - sizeof line, &line, sizeof line);
            }
          } else {
            block = std::malloc(size);
          }
          if (block != nullptr) {
            ++r.allocations;
            r.bytes += size;
            r.held.push_back(block);
          }
          return block;
        },
        [](void* self, void* block) {
          auto& r = *static_cast<TestResources*>(self);
          const auto found = std::find(r.held.begin(), r.held.end(), block);
          if (block == nullptr || found == r.held.end()) {
            ++r.foreign_releases;
            return;
          }
          r.held.erase(found);
          ++r.releases;
          if (r.misalign) {
            void* line = nullptr;
            std::memcpy(&line, static_cast<char*>(block) - 8 - sizeof line, sizeof line);
            std::free(line);
          } else {
            std::free(block);
          }
        },
        [](void* self) {
          auto& r = *static_cast<TestResources*>(self);
          ++r.seedings;
          if (r.on_seed != nullptr) r.on_seed(r.on_seed_context);
          return r.seed_value;
        },
        this,
    };
  }
};
