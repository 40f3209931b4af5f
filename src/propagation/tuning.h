// Each kernel set's vector width and every number that decides which path a
// layer takes through the kernels (tiles, thresholds), and nothing else: a
// retune is an edit here, and the kernel tests build their shapes from these
// names, so that they move with it. The constants that depend on the vector
// width are functions of the lane count. How the matrices are laid out is
// the records' (network/layout.h).
#pragma once

#include <cstdint>

namespace zembra::tuning {

// Doubles a vector, in each set of lane kernels.
constexpr int SSE2_LANES = 2;
constexpr int AVX2_LANES = 4;
constexpr int AVX512_LANES = 8;
constexpr int NEON_LANES = 2;

// Layers narrower than this take their passes with AVX2 in the AVX-512 set:
// eight lanes across so few neurons stay partly empty, and a 512-bit port of
// the lanes measured slower than AVX2 there on Zen 5. A pass goes to AVX2
// when a layer its lanes or its columns span is this narrow.
constexpr std::int32_t AVX512_NARROW = 16;

// The widest register tile of the narrow forward pass, in vectors of
// neurons of the layer computed.
constexpr int FORWARD_TILE = 8;
// Rows that the wide forward pass adds into the sums at a time: eight
// streams from memory at once draw more of its bandwidth than four.
constexpr int FORWARD_ROWS = 8;
// Layers from two widest tiles on take the forward pass in whole rows;
// narrower ones keep their sums in registers, which whole rows, folded in
// for a trial, were up to 2% behind at 16-32-8 with AVX2.
constexpr std::int32_t wide_forward(int lanes) { return 2 * FORWARD_TILE * lanes; }

// Row tiles of the backward pass, in vectors of rows: with the transpose's
// registers, the most that fit without spilling (three with AVX2, whose
// transpose takes more of them). AVX-512 takes two, untimed: sixteen rows,
// whose sums, eight deltas and the 8 × 8 transpose fit its 32 registers;
// with four the compilers spill, and the tile's frame passes 1 KiB at -O2.
constexpr int backward_tile(int lanes) {
  return lanes == AVX2_LANES ? 3 : lanes == AVX512_LANES ? 2 : 4;
}

// Layers of at most this many neurons take their update column by column,
// each neuron's values in registers: with AVX2, for one or two neurons the
// sweep's setup and its vector of mostly idle lanes cost more; from three
// neurons the sweeps were as fast, from four faster. With SSE2 the two ways
// were within the noise of each other at one and two.
constexpr std::int32_t COLUMN_UPDATE = 2;
// Vectors of bias chains in registers at a time (three each: rate × delta,
// bias, bias change), at most; wider layers take them in panels.
constexpr int PANEL = 4;
// Vectors of columns a short matrix's update takes down the rows at a time.
constexpr int COLUMN_BLOCK = 4;
// Matrices of at most this many weights (weights and changes a quarter MiB,
// well inside a core's L2 cache) take their update, past PANEL vectors of
// neurons, in column blocks, which read every row once per block; larger
// ones stream the rows once.
constexpr std::int64_t SHORT_MATRIX = 16384;

// Whether creation gives a network the tiny set: every layer past the input
// has at most TINY_MAX_WIDTH neurons, and a layer of TINY_MAX_WIDTH at most
// TINY_MAX_SOURCES_WIDEST neurons before it, however wide the input. The
// lane kernels measured faster only past these: their vectors span
// neighbouring neurons of the layer computed and stay partly empty below 8,
// whatever the number of sources, while a layer of 8 fills them exactly.
// The tiny kernels are compiled for each width up to TINY_MAX_WIDTH.
constexpr std::int32_t TINY_MAX_WIDTH = 8;
constexpr std::int32_t TINY_MAX_SOURCES_WIDEST = 5;

}  // namespace zembra::tuning
