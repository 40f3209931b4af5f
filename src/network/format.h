// The bytes a network is saved as (docs/format.md): what NetSave writes and
// Net_load reads, one layout for every platform and build. Every number is
// little-endian whatever the host's byte order, every real an IEEE 754
// double moved bit for bit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zembra::format {

// A PNG-style magic: the high byte catches a 7-bit channel, the CR LF and
// the LF catch line-end translation, the ^Z stops a DOS `type`.
inline constexpr unsigned char MAGIC[8] = {0x89, 'Z', 'M', 'B', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint32_t VERSION = 1;

// Offsets of the fixed header's fields.
inline constexpr std::size_t AT_VERSION = 8;
inline constexpr std::size_t AT_LAYER_COUNT = 12;
inline constexpr std::size_t AT_SIZE = 16;
inline constexpr std::size_t AT_RATE = 24;
inline constexpr std::size_t AT_MOMENTUM = 32;
inline constexpr std::size_t AT_TYPE = 40;
inline constexpr std::size_t AT_RESERVED = 44;
inline constexpr std::size_t HEADER_BYTES = 48;

// Per neuron: its kind (4 bytes, in the table of kinds) and five doubles:
// bias, bias change, output, delta, net input.
inline constexpr std::size_t NEURON_DOUBLES = 5;
inline constexpr std::size_t CHECKSUM_BYTES = 8;

inline void store_u32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void store_u64(unsigned char* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint32_t load_u32(const unsigned char* at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{at[i]} << (8 * i);
  return value;
}

inline std::uint64_t load_u64(const unsigned char* at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= std::uint64_t{at[i]} << (8 * i);
  return value;
}

// Doubles go through their bits as integers, never through a floating-point
// register: an x87 load would quiet a signalling NaN.
inline void store_double(unsigned char* at, const double& value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  store_u64(at, bits);
}

inline void load_double(const unsigned char* at, double& value) {
  const std::uint64_t bits = load_u64(at);
  std::memcpy(&value, &bits, sizeof bits);
}

// A run of doubles: one copy on a little-endian host.
inline void store_doubles(unsigned char* at, const double* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, values, count * sizeof(double));
  } else {
    for (std::size_t i = 0; i < count; ++i) store_double(at + 8 * i, values[i]);
  }
}

inline void load_doubles(const unsigned char* at, double* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(values, at, count * sizeof(double));
  } else {
    for (std::size_t i = 0; i < count; ++i) load_double(at + 8 * i, values[i]);
  }
}

}  // namespace zembra::format
