#include "cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zembra {

#if defined(__x86_64__) || defined(__i386__)

// Every x86-64 processor has it, and a 32-bit build computes all its doubles
// in it (activation/activation.h refuses one that does not), so no code of
// the library runs where this would be false.
bool cpu_has_sse2() { return true; }

// cpuid directly rather than __builtin_cpu_supports, whose data libgcc fills
// in by a load-time constructor: AVX and OSXSAVE in leaf 1, the YMM state
// enabled in XCR0 (bits 1 and 2), then AVX2 in leaf 7.
bool cpu_has_avx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((c & osxsave) == 0 || (c & avx) == 0) return false;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 6u) != 6u) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & (1u << 5)) != 0;
}

#else

bool cpu_has_sse2() { return false; }
bool cpu_has_avx2() { return false; }

#endif

}  // namespace zembra
