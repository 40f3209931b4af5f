// The saved bytes' checksum: XXH64 with seed 0, a published 64-bit hash that
// runs at memory speed, so that checking every byte costs little beside
// copying them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembra {

// The hash of bytes given in pieces of any length, in order: saving hashes
// each piece right after writing it, while it is still in the cache.
class Checksum {
 public:
  void add(const unsigned char* bytes, std::size_t size);
  std::uint64_t value() const;

 private:
  std::uint64_t lanes_[4] = {0x9E3779B185EBCA87u + 0xC2B2AE3D27D4EB4Fu, 0xC2B2AE3D27D4EB4Fu, 0,
                             0 - 0x9E3779B185EBCA87u};
  std::uint64_t total_ = 0;
  unsigned char held_[32] = {};  // the start of a stripe not yet whole
  std::size_t held_count_ = 0;
};

// The hash of one run of bytes.
std::uint64_t checksum(const unsigned char* bytes, std::size_t size);

}  // namespace zembra
