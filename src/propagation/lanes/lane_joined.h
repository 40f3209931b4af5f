// The lane kernels' joined sweep: a hidden layer's backward pass and the
// update after it in one sweep over its matrices. A body of code that each
// instruction-set file includes after its definitions (lane_common.h states
// and checks them), beside the backward pass and the update whose pieces it
// joins. Entry point: backward_update_lanes.
//
//   path                      reference loop       shapes
//   backward_update_lanes:    Layer_backward, then widths n as for the
//     joined sweep            Layer_update         update, as the second
//     (n > COLUMN_UPDATE, more                     matrix of {2, rows, n, 2}
//     than JOINED_MATRIX                           with JOINED_MATRIX / n and
//     weights), else apart                         one more rows, and past
//                                                  the last whole row tile
#pragma once

#include "lane_backward.h"
#include "lane_common.h"
#include "lane_update.h"

namespace zembra {
namespace {

// TILE vectors of rows of layer from `first` on, or one row for TILE 0:
// their deltas, from the old weights, and then the update of those rows,
// from the last up, while they are still in cache.
template <int TILE, typename Sweep>
LANES_INLINE void backward_update_tile(Layer& layer, const Layer& next, std::size_t stride,
                                       Sweep& sweep, double momentum, std::int32_t first) {
  std::int32_t rows = 1;
  if constexpr (TILE == 0) {
    backward_one(layer, next, stride, first);
  } else {
    BackwardTile<TILE>::run(layer, next, stride, first);
    rows = TILE * LANES;
  }
  for (std::int32_t from = first + rows - 1; from >= first; --from) {
    sweep.row(layer, stride, momentum, from);
  }
}

// The backward pass of layer and the update of next (its biases and the
// weights that layer holds) in one sweep over layer's matrices, so that the
// weights are read once instead of twice. The two touch different values:
// the backward pass reads weights and next's deltas and writes layer's
// deltas, which this update does not read, and each row's weights change only
// after that row's deltas are formed. A tile of rows at a time, its deltas
// and then the update of its rows while they are still in cache: the rows
// past the last whole tile first, in smaller tiles and one at a time, then
// the whole tiles from the last up. layer: n neurons holding n × m weights,
// next: m neurons.
template <typename Sweep>
LANES_TARGET void backward_update_sweep(Layer& layer, Layer& next, double rate, double momentum) {
  const std::int32_t rows = layer.neuron_count;
  const std::int32_t count = next.neuron_count;
  const std::size_t stride = row_stride(layer, count);
  const BiasChains chains = chains_of(layer);
  chains_load(next, rate, chains);
  Sweep sweep;
  sweep.start(chains, count, rows, momentum);
  constexpr std::int32_t widest = BACKWARD_TILE * LANES;
  const std::int32_t whole = rows / widest * widest;
  std::int32_t from = whole;
  if constexpr (BACKWARD_TILE > 2) {
    if (rows - from >= 2 * LANES) {
      backward_update_tile<2>(layer, next, stride, sweep, momentum, from);
      from += 2 * LANES;
    }
  }
  for (; rows - from >= LANES; from += LANES) {
    backward_update_tile<1>(layer, next, stride, sweep, momentum, from);
  }
  for (; from < rows; ++from) backward_update_tile<0>(layer, next, stride, sweep, momentum, from);
  for (std::int32_t first = whole - widest; first >= 0; first -= widest) {
    backward_update_tile<BACKWARD_TILE>(layer, next, stride, sweep, momentum, first);
  }
  sweep.finish();
  chains_store(next, chains);
}

template <typename Sweep>
struct BackwardUpdatePass {
  LANES_TARGET __attribute__((noinline)) static void run(Layer& layer, Layer& next, double rate,
                                                         double momentum) {
    backward_update_sweep<Sweep>(layer, next, rate, momentum);
  }
};

// layer: n neurons holding n × m weights, next: m neurons.
// A matrix up to JOINED_MATRIX stays in cache between the two passes, so
// joining them saves no reads; apart, its update takes column blocks or a
// sweep without the joined sweep's row tiles.
LANES_TARGET void backward_update_lanes(Layer& layer, Layer& next, double rate, double momentum) {
  const std::int64_t weights = std::int64_t{layer.neuron_count} * next.neuron_count;
  if (next.neuron_count > COLUMN_UPDATE && weights > JOINED_MATRIX) {
    return with_sweep<BackwardUpdatePass>(next.neuron_count, layer, next, rate, momentum);
  }
  backward_lanes(layer, next);
  update_lanes(next, layer, rate, momentum);
}

}  // namespace
}  // namespace zembra
