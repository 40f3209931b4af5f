/*
 * Finds the data cache sizes of a CPU in bytes and names the first level that a given amount of
 * data fits in. The kernel's sysfs entries are read first, and CPUID then fills only the fields
 * still at zero. Zero means "not found" throughout, from the two sources to the text and level
 * functions.
 */
#include "caches.h"

#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// A file that cannot be opened or is empty gives an empty string, which the caller takes as a
// missing entry. The trailing newline must go, or tests such as level == "1" and the look at the
// size's last letter would fail.
std::string read_line(const std::string& path) {
  std::string line;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, file) != nullptr) line = buffer;
    std::fclose(file);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

Caches from_sysfs(int cpu) {
  Caches caches;
  for (int index = 0; index < 8; ++index) {
    const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache/index" +
                            std::to_string(index);
    const std::string level = read_line(dir + "/level"), type = read_line(dir + "/type");
    const std::string size = read_line(dir + "/size");
    if (level.empty() || size.empty()) continue;
    // strtol stops at the unit letter: "48K" gives 48, then 48 * 1024 = 49152 bytes.
    long bytes = std::strtol(size.c_str(), nullptr, 10);
    if (size.back() == 'K') bytes *= 1024;
    if (size.back() == 'M') bytes *= 1024 * 1024;
    if (level == "1" && type == "Data") caches.l1d = bytes;
    if (level == "2") caches.l2 = bytes;
    if (level == "3") caches.l3 = bytes;
  }
  return caches;
}

#if defined(__x86_64__) || defined(__i386__)
// Intel's leaf 4 and AMD's 0x8000001D describe one cache per subleaf in the
// same layout: type and level in EAX, ways, partitions and line size in EBX,
// sets in ECX. The subleaves end at a type of 0.
Caches from_cache_leaf(unsigned leaf) {
  Caches caches;
  for (unsigned sub = 0; sub < 16; ++sub) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, sub, eax, ebx, ecx, edx);
    const unsigned type = eax & 0x1f, level = (eax >> 5) & 0x7;
    if (type == 0) break;
    // Each field holds its count less one, hence the added ones: fields of 7, 0, 63 and 63 give 8
    // ways * 1 partition * 64 bytes * 64 sets = 32768 bytes.
    const long ways = ((ebx >> 22) & 0x3ff) + 1, partitions = ((ebx >> 12) & 0x3ff) + 1;
    const long line = (ebx & 0xfff) + 1, sets = static_cast<long>(ecx) + 1;
    const long bytes = ways * partitions * line * sets;
    if (level == 1 && type == 1) caches.l1d = bytes;  // 1: data, 3: unified
    if (level == 2 && type != 2) caches.l2 = bytes;
    if (level == 3 && type != 2) caches.l3 = bytes;
  }
  return caches;
}

Caches from_cpuid() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return {};
  const unsigned basic_max = eax;
  const bool amd = ebx == 0x68747541 || ebx == 0x6f677948;  // "Auth"enticAMD, "Hygo"nGenuine
  unsigned extended_max = 0;
  if (__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) != 0) extended_max = eax;

  Caches caches;
  // The order of the tests matters: the last call loads the ECX whose bit 22 is then read.
  if (amd && extended_max >= 0x8000001D && __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 &&
      (ecx & (1u << 22)) != 0) {  // topology extensions: leaf 0x8000001D is valid
    caches = from_cache_leaf(0x8000001D);
  } else if (!amd && basic_max >= 4) {
    caches = from_cache_leaf(4);
  }
  // AMD's older leaves give sizes in KiB (L3 in 512 KiB units).
  if (amd && caches.l1d == 0 && extended_max >= 0x80000005 &&
      __get_cpuid(0x80000005, &eax, &ebx, &ecx, &edx) != 0) {
    caches.l1d = static_cast<long>(ecx >> 24) * 1024;
  }
  if (amd && (caches.l2 == 0 || caches.l3 == 0) && extended_max >= 0x80000006 &&
      __get_cpuid(0x80000006, &eax, &ebx, &ecx, &edx) != 0) {
    if (caches.l2 == 0) caches.l2 = static_cast<long>(ecx >> 16) * 1024;
    // The size field starts at bit 18: a value of 64 there gives 64 * 512 KiB = 32 MiB.
    if (caches.l3 == 0) caches.l3 = static_cast<long>(edx >> 18) * 512 * 1024;
  }
  return caches;
}
#else
Caches from_cpuid() { return {}; }
#endif

}  // namespace

Caches caches_of(int cpu) {
  Caches caches = from_sysfs(cpu);
  // A missing L3 alone does not lead to CPUID; it stays zero.
  if (caches.l1d != 0 && caches.l2 != 0) return caches;
  // CPUID answers for the CPU this thread is running on, whatever `cpu` says.
  const Caches cpuid = from_cpuid();
  if (caches.l1d == 0) caches.l1d = cpuid.l1d;
  if (caches.l2 == 0) caches.l2 = cpuid.l2;
  if (caches.l3 == 0) caches.l3 = cpuid.l3;
  return caches;
}

std::string cache_text(long bytes) {
  if (bytes <= 0) return "unknown";
  char text[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%ld KiB", bytes / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

const char* level_of(double bytes, const Caches& caches) {
  const long levels[] = {caches.l1d, caches.l2, caches.l3};
  const char* names[] = {"L1", "L2", "L3"};
  for (int i = 0; i < 3; ++i) {
    // An unknown level ends the search, since data too big for the levels before it might fit
    // here: with L1d at 32 KiB and L2 unknown, 16 KiB is still "L1" but 40 KiB is "level unknown".
    if (levels[i] <= 0) return "level unknown";
    if (bytes < static_cast<double>(levels[i])) return names[i];
  }
  return "DRAM";
}
