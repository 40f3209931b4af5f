// What every lane kernel body (lane_forward.h, lane_backward.h,
// lane_update.h, lane_chains.h) needs from the file that includes it, checked
// here, and what they share. The bodies are code, not headers: each
// instruction-set file (kernels_sse2.cpp, kernels_avx2.cpp, kernels_neon.cpp,
// and avx512_lanes.h for kernels_avx512.cpp) includes them after its own
// definitions, so that each gets its own copy compiled for its set, and then
// hands their entry points to the dispatch as its KernelSet. Everything here
// has internal linkage. The dispatch has checked the guards.
//
// What the including file defines first, in zembra's unnamed namespace:
//   LANES_TARGET     the function attribute of its instruction set (a macro,
//                    maybe empty)
//   LANES            doubles a vector: tuning::SSE2_LANES, AVX2_LANES,
//                    AVX512_LANES or NEON_LANES
//   Vec              a vector of LANES doubles
//   Part             which leading lanes of a vector to load
//   vec_zero, vec_splat, vec_load, vec_store, vec_add, vec_mul (lane by
//   lane, each rounding as its scalar operation), vec_part, vec_load_part,
//   vec_column, vec_field, vec_columns
// Every threshold comes from tuning.h. Each body maps its paths to the
// reference loops they must equal bit for bit, and to the shapes of
// tests/kernels_test.cpp that reach them (edge_cases() builds them from
// tuning.h for every lane count, L lanes).
//
// Nothing in the bodies reorders a sum. Lanes are different neurons: in the
// forward pass and the update they are neighbouring neurons of the later
// layer, in the backward pass neighbouring rows; each lane's sum or chain
// runs one term at a time in the order of the reference loops. Vector
// multiplies and adds round exactly as scalar ones, and -ffp-contract=off
// keeps them unfused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../../network/layout.h"
#include "../by_kind.h"
#include "../kernel_set.h"
#include "../moves.h"
#include "../train.h"
#include "../tuning.h"

// A body opened on its own, as an editor, clangd or a reviewer's tool opens
// it, reads the SSE2 set's operations, so that it parses as the sets compile
// it; every set's file defines its own before it includes a body.
#ifndef LANES_TARGET
#include "sse2_ops.h"
#endif

namespace zembra {
namespace {

static_assert(LANES == tuning::SSE2_LANES || LANES == tuning::AVX2_LANES ||
                  LANES == tuning::AVX512_LANES || LANES == tuning::NEON_LANES,
              "LANES names a lane count that tuning.h tunes for");
static_assert(sizeof(Vec) == LANES * sizeof(double), "Vec holds LANES doubles");
// Each operation as the kernels call it (a requires-expression rather than
// type traits, which would drop the vector types' attributes).
static_assert(
    requires(Vec v, const double* from, double* to, Part part, Vec columns[LANES],
             const Neuron* neurons) {
      v = vec_add(vec_mul(vec_zero(), vec_splat(0.0)), vec_load(from));
      vec_store(to, v);
      part = vec_part(1);
      v = vec_load_part(from, part);
      v = vec_column(from, std::size_t{1});
      v = vec_field(neurons, &Neuron::delta);
      vec_columns(from, std::size_t{1}, columns);
    },
    "the including file defines the vec_* operations on Vec and Part");

using tuning::COLUMN_BLOCK;
using tuning::COLUMN_UPDATE;
using tuning::FORWARD_ROWS;
using tuning::FORWARD_TILE;
using tuning::PANEL;
using tuning::SHORT_MATRIX;
constexpr int BACKWARD_TILE = tuning::backward_tile(LANES);
constexpr std::int32_t WIDE_FORWARD = tuning::wide_forward(LANES);

#define LANES_INLINE LANES_TARGET __attribute__((always_inline)) inline

// The tile ladder: from `first`, as many tiles of WIDEST × UNIT items as fit
// before `end`, then at most one tile each of WIDEST / 2, WIDEST / 4, ... 1
// times UNIT items. Tile<T>::run(args..., at) does the T × UNIT items from
// `at`. Returns where the tiles stop: fewer than UNIT items remain. Always
// inline, so that it costs what the loops written out in its caller would.
template <template <int> class Tile, int WIDEST, int UNIT, bool REPEAT = true, typename... Args>
LANES_INLINE std::int32_t tile_ladder(std::int32_t first, std::int32_t end, Args&... args) {
  constexpr std::int32_t width = WIDEST * UNIT;
  if constexpr (REPEAT) {
    for (; end - first >= width; first += width) Tile<WIDEST>::run(args..., first);
  } else if (end - first >= width) {
    Tile<WIDEST>::run(args..., first);
    first += width;
  }
  if constexpr (WIDEST > 1) {
    return tile_ladder<Tile, WIDEST / 2, UNIT, false>(first, end, args...);
  } else {
    return first;
  }
}

}  // namespace
}  // namespace zembra
