#include "resources.h"

#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

// The clock seeds every network: one that stopped in 2038 would give every
// network after it the same seed. 32-bit builds ask glibc for its 64-bit
// time_t (cmake/ZembraFlags.cmake), which it has from 2.34 on.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
static_assert(sizeof(time_t) == 8, "the calendar clock must not stop in 2038");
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

// A seed from the clock's reading, handed out only once the clock has moved
// past that reading: any later seeding reads a later time, so seedings in a
// row, and the networks made in a row, get different seeds with no state
// kept between them. The wait is a tick at most (100 ns on Windows) and is
// bounded, for a clock that stands still.
constexpr int CLOCK_READS = 10000;

std::uint32_t clock_seed(void*) {
  const std::uint64_t reading = clock_ticks();
  for (int read = 0; read < CLOCK_READS && clock_ticks() == reading; ++read) {
  }
  return seed_from_ticks(reading);
}

}  // namespace

std::uint32_t seed_from_ticks(std::uint64_t ticks) {
  return static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(ticks >> 32);
}

// Field by field, for the reason activation/activation.cpp gives at pair_of.
Resources system_resources() {
  Resources resources{};
  resources.allocate = system_allocate;
  resources.release = system_release;
  resources.seed = clock_seed;
  return resources;
}

}  // namespace zembra
