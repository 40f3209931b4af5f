// The saved bytes' checksum: XXH64 with seed 0, a published 64-bit hash that
// runs at memory speed, so that checking every byte costs little beside
// copying them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembra {

std::uint64_t checksum(const unsigned char* bytes, std::size_t size);

}  // namespace zembra
