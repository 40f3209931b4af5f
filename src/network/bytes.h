// A network's whole state as bytes (format.h) and a network from them.
#pragma once

#include <cstdint>

#include "network.h"

namespace zembra {

// The count of bytes that hold net's state; writes them to buffer only when
// capacity holds them all. 0 for a null network or one with an empty slot.
std::int64_t Net_write(const Net* net, void* buffer, std::int64_t capacity);

// A network from bytes that Net_write gave, its kernel set the reference
// loops; null, having allocated nothing, for bytes that are not one whole
// and unchanged, or when an allocation fails (after releasing what it took).
// Reads no byte outside bytes[0, size).
Net* Net_read(const void* bytes, std::int64_t size, const Resources& resources);

}  // namespace zembra
