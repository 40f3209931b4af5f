// What both fuzz targets read their bytes with: a reader of bytes, ranges
// and awkward doubles, exact-length heap blocks, and the check that stops a
// run on a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The trap ends the process at the failing check, so the fuzzer keeps the input that led there; it
// needs no assert and so holds in builds with NDEBUG too.
[[noreturn]] void fail() { __builtin_trap(); }

void check(bool holds) {
  if (!holds) fail();
}

// Borrows the bytes and only moves forward, so the order of reads fixes what each byte means; pass
// it by reference, or the caller's position stays behind.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;

  bool empty() const { return at >= size; }

  // Past the end it gives 0 and leaves at alone, so a loop that should stop with the input has to
  // ask empty().
  std::uint8_t byte() { return at < size ? data[at++] : 0; }

  // Takes one byte, so a span over 256 values is never fully reached, and high must not be below
  // low. With -2 and 8 the span is 11: byte 13 gives -2 + 2 = 0, and a spent input gives low.
  std::int32_t in_range(std::int32_t low, std::int32_t high) {
    return low + static_cast<std::int32_t>(byte() % static_cast<std::uint32_t>(high - low + 1));
  }

  double real() {
    using limits = std::numeric_limits<double>;
    // Positions are part of the input format: reordering or adding entries changes what saved
    // inputs mean.
    static const double awkward[] = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     0.5,
                                     -0.5,
                                     2.0,
                                     -3.0,
                                     10.0,
                                     -10.0,
                                     28.0,
                                     40.0,
                                     -40.0,
                                     709.78,
                                     710.0,
                                     -710.0,
                                     745.2,
                                     1e10,
                                     -1e10,
                                     1e300,
                                     -1e300,
                                     1e-300,
                                     limits::max(),
                                     -limits::max(),
                                     limits::min(),
                                     -limits::min(),
                                     limits::denorm_min(),
                                     -limits::denorm_min(),
                                     limits::infinity(),
                                     -limits::infinity(),
                                     limits::quiet_NaN(),
                                     -limits::quiet_NaN(),
                                     limits::signaling_NaN(),
                                     9007199254740992.0,
                                     0.1,
                                     -0.25};
    constexpr std::size_t count = sizeof(awkward) / sizeof(awkward[0]);
    const std::uint8_t tag = byte();
    // With 36 entries, tag 37 picks entry 1, -0.0. A spent input reads tag 0, hence 0.0.
    if (tag != 0xFF) return awkward[tag % count];
    std::uint64_t bits = 0;
    // The first byte lands highest whatever the host's byte order: 3F F0 and then zeros is 1.0.
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double value;
    // Copying the bits keeps any pattern, NaN payloads included, without breaking the aliasing
    // rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

// An exact-length heap block; length 0 still gives a distinct block, so that
// any access through it is an overrun.
struct Block {
  void* memory;

  // The contents start uninitialised, so callers fill a block before reading it.
  explicit Block(std::size_t bytes) : memory(std::malloc(bytes)) {
    if (memory == nullptr) fail();
  }
  // A copy would free the same memory twice. This rules out moves as well, so containers hold
  // blocks through unique_ptr.
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(memory); }

  // Checks neither type nor length; malloc's alignment suits the doubles, integers and pointers
  // kept here.
  template <typename T>
  T* as() const {
    return static_cast<T*>(memory);
  }
};

}  // namespace
