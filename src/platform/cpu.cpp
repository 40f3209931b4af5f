#include "cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zembra {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The state the operating system saves and restores on a context switch,
// in XCR0; only to be read once cpuid has shown OSXSAVE.
unsigned xcr0_low() {
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

// OSXSAVE in leaf 1 and the state bits `wanted` all set in XCR0.
bool os_saves(unsigned wanted) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((c & osxsave) == 0 || (c & avx) == 0) return false;
  return (xcr0_low() & wanted) == wanted;
}

// Bit `bit` of EBX in leaf 7, subleaf 0 (false where the leaf is missing).
bool leaf7_ebx(unsigned bit) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & (1u << bit)) != 0;
}

}  // namespace

// Every x86-64 processor has it, and a 32-bit build computes all its doubles
// in it (activation/activation.h refuses one that does not), so no code of
// the library runs where this would be false.
bool cpu_has_sse2() { return true; }

// cpuid directly rather than __builtin_cpu_supports, whose data libgcc fills
// in by a load-time constructor: AVX and OSXSAVE in leaf 1, the YMM state
// enabled in XCR0 (bits 1 and 2), then AVX2 in leaf 7.
bool cpu_has_avx2() { return os_saves(0x6u) && leaf7_ebx(5); }

// The same for AVX-512F (leaf 7, EBX bit 16), with XCR0 bits 5 to 7 too:
// the opmask registers, the upper halves of ZMM0-15 and ZMM16-31. An
// operating system may leave them off, and the instructions then fault.
// Only the 64-bit build has an AVX-512 set: a 32-bit one sees eight vector
// registers, too few for its tiles.
#if defined(__x86_64__)
bool cpu_has_avx512f() { return os_saves(0xE6u) && leaf7_ebx(16); }
#else
bool cpu_has_avx512f() { return false; }
#endif

bool cpu_has_neon() { return false; }

#elif defined(__aarch64__)

bool cpu_has_sse2() { return false; }
bool cpu_has_avx2() { return false; }
bool cpu_has_avx512f() { return false; }
// Advanced SIMD is part of every AArch64 processor the Linux and Windows
// ABIs run on.
bool cpu_has_neon() { return true; }

#else

bool cpu_has_sse2() { return false; }
bool cpu_has_avx2() { return false; }
bool cpu_has_avx512f() { return false; }
bool cpu_has_neon() { return false; }

#endif

}  // namespace zembra
