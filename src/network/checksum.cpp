#include "checksum.h"

#include "format.h"

namespace zembra {

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t P3 = 0x165667B19E3779F9u;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63u;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5u;

constexpr std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

constexpr std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
  return rotl(acc + input * P2, 31) * P1;
}

constexpr std::uint64_t merge(std::uint64_t acc, std::uint64_t value) {
  return (acc ^ round(0, value)) * P1 + P4;
}

}  // namespace

std::uint64_t checksum(const unsigned char* bytes, std::size_t size) {
  using format::load_u32;
  using format::load_u64;
  const unsigned char* at = bytes;
  const unsigned char* const end = bytes + size;
  std::uint64_t h;
  if (size >= 32) {
    // Four independent lanes over 32-byte stripes.
    std::uint64_t v1 = P1 + P2;
    std::uint64_t v2 = P2;
    std::uint64_t v3 = 0;
    std::uint64_t v4 = 0 - P1;
    for (; end - at >= 32; at += 32) {
      v1 = round(v1, load_u64(at));
      v2 = round(v2, load_u64(at + 8));
      v3 = round(v3, load_u64(at + 16));
      v4 = round(v4, load_u64(at + 24));
    }
    h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    h = merge(h, v1);
    h = merge(h, v2);
    h = merge(h, v3);
    h = merge(h, v4);
  } else {
    h = P5;
  }
  h += static_cast<std::uint64_t>(size);
  for (; end - at >= 8; at += 8) h = rotl(h ^ round(0, load_u64(at)), 27) * P1 + P4;
  if (end - at >= 4) {
    h = rotl(h ^ (std::uint64_t{load_u32(at)} * P1), 23) * P2 + P3;
    at += 4;
  }
  for (; at < end; ++at) h = rotl(h ^ (std::uint64_t{*at} * P5), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

}  // namespace zembra
