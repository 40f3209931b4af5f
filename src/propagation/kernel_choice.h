// Which kernel set runs a network: the sets there are, what this CPU runs,
// and whether a network is narrow enough for the tiny set to pay.
#pragma once

#include <cstdint>

#include "../network/records.h"

namespace zembra {

// The code that runs a network (Net::kernels): the reference loops, the
// lane kernels for an instruction set, or the tiny set.
enum Kernels : std::int32_t {
  KERNELS_REFERENCE = 0,  // the reference loops, on any machine
  KERNELS_SSE2 = 1,       // two lanes, any x86-64 or SSE2 32-bit x86
  KERNELS_AVX2 = 2,       // four lanes, x86 with AVX2 (no FMA: it would change the bits)
  KERNELS_TINY = 3,       // whole passes over narrow layers, any machine (tiny/)
  KERNELS_AVX512 = 4,     // eight lanes, x86-64 with AVX-512F; narrow layers with AVX2
  KERNELS_NEON = 5,       // two lanes, any aarch64 (no fused multiply-add either)
};

// The widest kernel set this CPU runs: what every network but the narrow
// ones gets.
std::int32_t kernels_for_cpu();

// Whether the tiny set pays on the network: every layer past the input at
// most tuning::TINY_MAX_WIDTH neurons, and one of that width behind at most
// tuning::TINY_MAX_SOURCES_WIDEST.
bool tiny_kernels_pay(const Net& net);

// Whether this CPU runs the kernel set (a Kernels value).
bool kernels_available(std::int32_t kernels);

// Gives a network just built the set that suits it: the tiny set where it
// pays, else the CPU's widest. Returns net; null stays null.
Net* kernels_choose(Net* net);

}  // namespace zembra
