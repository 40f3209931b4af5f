// The stack protector's guard and its failure, for the DLL. mingw-w64 has
// them in libssp, whose guard a constructor sets, which only the C runtime's
// start-up code would run (the DLL has none: platform/dllmain.cpp), and whose
// failure report brings in more of that runtime; so the DLL carries its own,
// as Microsoft's runtime does for /GS.
//
// The guard is the one writable variable of the DLL. The entry point sets it
// at process attach, before any export can run, from what KERNEL32 gives
// without a further import: the counter, the clock, the process and thread
// and where the loader placed the stack. As in glibc, its lowest byte is 0,
// so that a string copied over a frame stops short of matching it.
#define WIN32_LEAN_AND_MEAN
#include "stack_guard.h"

#include <windows.h>

#include <cstdint>

extern "C" {

// Compared by the epilogue of every protected function; before process
// attach, a fixed value that is not 0.
std::uintptr_t __stack_chk_guard = static_cast<std::uintptr_t>(0x5A3C96E1F00D2B00ull);

// A frame's guard was overwritten: its return address cannot be trusted, so
// the process ends at once with the code Windows gives a failed /GS check.
[[noreturn]] void __stack_chk_fail() {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_STACK_BUFFER_OVERRUN));
  __builtin_trap();
}
}

namespace zembra {

// Unprotected itself: it changes the value that a protected frame of its own
// would be checked against on return.
__attribute__((no_stack_protector)) void stack_guard_setup() {
  LARGE_INTEGER counter;
  counter.QuadPart = 0;
  QueryPerformanceCounter(&counter);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  std::uint64_t mix = static_cast<std::uint64_t>(counter.QuadPart);
  mix ^= (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  mix ^= static_cast<std::uint64_t>(GetCurrentProcessId()) << 16;
  mix ^= static_cast<std::uint64_t>(GetCurrentThreadId()) << 40;
  mix ^= reinterpret_cast<std::uintptr_t>(&counter);
  // splitmix64's finaliser spreads every input bit over the whole word.
  mix ^= mix >> 30;
  mix *= 0xBF58476D1CE4E5B9ull;
  mix ^= mix >> 27;
  mix *= 0x94D049BB133111EBull;
  mix ^= mix >> 31;
  const auto guard = static_cast<std::uintptr_t>(mix) & ~std::uintptr_t{0xFF};
  __stack_chk_guard = guard != 0 ? guard : __stack_chk_guard;
}

}  // namespace zembra
