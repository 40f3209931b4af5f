// The data cache sizes of the CPU the benchmark runs on, so that each shape's
// row can say which level its weights fit in.
#pragma once

#include <string>

// Bytes per level; 0 where neither the kernel nor the CPU tells.
struct Caches {
  long l1d = 0, l2 = 0, l3 = 0;
};

// From sysfs for `cpu`; where a guest's sysfs lists no caches, from cpuid.
Caches caches_of(int cpu);

// "1.0 MiB", or "unknown" for 0.
std::string cache_text(long bytes);

// The smallest level that holds `bytes` ("L1", "L2", "L3", "DRAM"), or
// "level unknown" when a size it would be compared with is not known.
const char* level_of(double bytes, const Caches& caches);
