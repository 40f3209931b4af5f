#include "resources.h"

#include <atomic>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

namespace zembra {

namespace {

void* system_allocate(void*, std::size_t bytes) { return std::malloc(bytes); }

void system_release(void*, void* block) { std::free(block); }

// The calendar clock at its finest: nanoseconds on POSIX systems, the
// 100-nanosecond ticks of the system time on Windows.
std::uint64_t clock_ticks() {
#if defined(_WIN32)
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
#else
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
#endif
}

// The last seed handed out by any thread. A clock that has not yet moved on
// since then is read again, so that seedings in a row, and so the networks
// made in a row, start from different seeds; the wait is bounded, for a
// clock that stands still.
std::atomic<std::uint32_t> last_seed{0};
constexpr int CLOCK_READS = 10000;

std::uint32_t clock_seed(void*) {
  std::uint32_t seed = 0;
  for (int read = 0; read < CLOCK_READS; ++read) {
    seed = seed_from_ticks(clock_ticks());
    if (seed != last_seed.load(std::memory_order_relaxed)) break;
  }
  last_seed.store(seed, std::memory_order_relaxed);
  return seed;
}

}  // namespace

std::uint32_t seed_from_ticks(std::uint64_t ticks) {
  return static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(ticks >> 32);
}

Resources system_resources() { return {system_allocate, system_release, clock_seed, nullptr}; }

}  // namespace zembra
