// What the processor and its operating system let the library use, asked
// each time rather than once at load, so that nothing runs when the library
// is loaded.
#pragma once

namespace zembra {

// SSE2: every x86-64 processor, and what a 32-bit x86 build requires. False
// on other architectures.
bool cpu_has_sse2();

// AVX2 in the processor and 256-bit registers saved by the operating system,
// on x86-64 and 32-bit x86 alike. False on other architectures.
bool cpu_has_avx2();

// AVX-512F in the processor, and the operating system saving the mask
// registers and all 32 registers of 512 bits. False on other architectures.
bool cpu_has_avx512f();

// NEON (Advanced SIMD) with doubles: every aarch64 processor. False on other
// architectures.
bool cpu_has_neon();

}  // namespace zembra
