#include "kernel_choice.h"

#include "../platform/cpu.h"
#include "tuning.h"

namespace zembra {

std::int32_t kernels_for_cpu() {
  // A build for timing the SSE2 set on a CPU that has AVX2.
#ifndef ZEMBRA_WIDEST_SSE2
  // Its narrow layers run on the AVX2 set.
  if (cpu_has_avx512f() && cpu_has_avx2()) return KERNELS_AVX512;
  if (cpu_has_avx2()) return KERNELS_AVX2;
#endif
  if (cpu_has_sse2()) return KERNELS_SSE2;
  if (cpu_has_neon()) return KERNELS_NEON;
  return KERNELS_REFERENCE;
}

bool tiny_kernels_pay(const Net& net) {
  for (std::int32_t l = 1; l < net.layer_count; ++l) {
    const std::int32_t width = net.layers[l]->neuron_count;
    if (width > tuning::TINY_MAX_WIDTH) return false;
    if (width == tuning::TINY_MAX_WIDTH &&
        net.layers[l - 1]->neuron_count > tuning::TINY_MAX_SOURCES_WIDEST) {
      return false;
    }
  }
  return true;
}

bool kernels_available(std::int32_t kernels) {
  switch (kernels) {
    case KERNELS_REFERENCE:
    case KERNELS_TINY: return true;
    case KERNELS_SSE2: return cpu_has_sse2();
    case KERNELS_AVX2: return cpu_has_avx2();
    // Its narrow layers run the AVX2 set.
    case KERNELS_AVX512: return cpu_has_avx512f() && cpu_has_avx2();
    case KERNELS_NEON: return cpu_has_neon();
    default: return false;
  }
}

Net* kernels_choose(Net* net) {
  if (net != nullptr) net->kernels = tiny_kernels_pay(*net) ? KERNELS_TINY : kernels_for_cpu();
  return net;
}

}  // namespace zembra
