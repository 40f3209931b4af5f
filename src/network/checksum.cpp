/*
 * Hashes input in 32-byte stripes over four running lanes, then folds the lanes, the total length
 * and the leftover bytes into one 64-bit value. Between calls, add() keeps back the 0 to 31 bytes
 * that do not fill a stripe, so how the input is cut does not change the result. value() leaves
 * the state untouched, so more bytes may follow it.
 */
#include "checksum.h"

#include <cstring>

#include "format.h"

namespace zembra {

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t P3 = 0x165667B19E3779F9u;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63u;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5u;
constexpr std::size_t STRIPE = 32;

// r must lie in 1 to 63: at 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

constexpr std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
  return rotl(acc + input * P2, 31) * P1;
}

constexpr std::uint64_t merge(std::uint64_t acc, std::uint64_t value) {
  return (acc ^ round(0, value)) * P1 + P4;
}

// Four independent lanes over whole stripes.
inline void stripes(std::uint64_t* lanes, const unsigned char* at, std::size_t count) {
  std::uint64_t v1 = lanes[0], v2 = lanes[1], v3 = lanes[2], v4 = lanes[3];
  for (std::size_t s = 0; s < count; ++s, at += STRIPE) {
    v1 = round(v1, format::load_u64(at));
    v2 = round(v2, format::load_u64(at + 8));
    v3 = round(v3, format::load_u64(at + 16));
    v4 = round(v4, format::load_u64(at + 24));
  }
  lanes[0] = v1;
  lanes[1] = v2;
  lanes[2] = v3;
  lanes[3] = v4;
}

}  // namespace

void Checksum::add(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return;
  total_ += size;
  // With 20 bytes held and 50 added, 12 complete the held stripe, the next 32 are hashed straight
  // from the input and 6 are held.
  if (held_count_ > 0) {
    const std::size_t take = size < STRIPE - held_count_ ? size : STRIPE - held_count_;
    std::memcpy(held_ + held_count_, bytes, take);
    held_count_ += take;
    bytes += take;
    size -= take;
    if (held_count_ < STRIPE) return;
    stripes(lanes_, held_, 1);
    held_count_ = 0;
  }
  stripes(lanes_, bytes, size / STRIPE);
  held_count_ = size % STRIPE;
  std::memcpy(held_, bytes + size - held_count_, held_count_);
}

std::uint64_t Checksum::value() const {
  std::uint64_t h;
  // Below 32 bytes no stripe has reached the lanes, so P5 stands in for them.
  if (total_ >= STRIPE) {
    h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
    for (const std::uint64_t lane : lanes_) h = merge(h, lane);
  } else {
    h = P5;
  }
  h += total_;
  const unsigned char* at = held_;
  const unsigned char* const end = held_ + held_count_;
  // The tail goes in eights, then at most one four, then single bytes: 15 bytes are taken as 8, 4
  // and three ones.
  for (; end - at >= 8; at += 8) h = rotl(h ^ round(0, format::load_u64(at)), 27) * P1 + P4;
  if (end - at >= 4) {
    h = rotl(h ^ (std::uint64_t{format::load_u32(at)} * P1), 23) * P2 + P3;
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

std::uint64_t checksum(const unsigned char* bytes, std::size_t size) {
  Checksum sum;
  sum.add(bytes, size);
  return sum.value();
}

}  // namespace zembra
