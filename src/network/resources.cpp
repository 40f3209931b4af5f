#include "resources.h"

#include <cstdlib>
#include <ctime>

namespace zembra {

namespace {

void* system_allocate(void*, std::size_t bytes) { return std::malloc(bytes); }

void system_release(void*, void* block) { std::free(block); }

std::uint32_t clock_seed(void*) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
}

}  // namespace

Resources system_resources() { return {system_allocate, system_release, clock_seed, nullptr}; }

}  // namespace zembra
