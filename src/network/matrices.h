// The blocks of a layer's two matrices and its work rows, laid out as
// layout.h says: creation (create.cpp) and loading (load.cpp) both take them
// here, so a loaded network has a created one's blocks, in the same order.
// The tests of loading compare a loaded network's layout with a created
// one's, padding and work rows included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout.h"
#include "records.h"
#include "resources.h"

namespace zembra {

// Matrices and work rows start on a cache line; blocks from the allocator
// start on 16 bytes at best, so each block takes up to this many more.
inline constexpr std::size_t LINE = 64;

// A block for `doubles` doubles from a 64-byte boundary on, and that
// boundary in *aligned; or null, without a request, when the block's size
// has no size_t (a 32-bit build asked for more than its address space).
inline void* aligned_block(std::uint64_t doubles, const Resources& resources, double** aligned) {
  *aligned = nullptr;
  if (doubles > (SIZE_MAX - (LINE - 1)) / sizeof(double)) return nullptr;
  void* block = resources.allocate(resources.context,
                                   static_cast<std::size_t>(doubles) * sizeof(double) + (LINE - 1));
  if (block != nullptr) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
    *aligned = reinterpret_cast<double*>((at + (LINE - 1)) / LINE * LINE);
  }
  return block;
}

// Gives `layer`, of neuron_count neurons feeding next_count, its row
// padding, both matrices (every entry unset) and its zeroed work rows, and
// returns the doubles from one row to the next. Both blocks are requested
// before either is tested. 0 when one cannot be obtained; Layer_free then
// releases the other.
inline std::size_t Layer_matrices(Layer& layer, std::int32_t neuron_count, std::int32_t next_count,
                                  const Resources& resources) {
  layer.row_padding = row_padding_for(next_count);
  const std::size_t row_doubles = row_stride(layer, next_count);
  // Below 2^31 + 2^27 (the creators' and the loader's limit of 2^31
  // entries, and padding only on rows of 128 and more), so a size_t even in
  // a 32-bit build.
  const std::size_t entries = static_cast<std::size_t>(neuron_count) * row_doubles;
  // The work rows after the weights, from the next cache line on.
  const std::uint64_t work_at = (std::uint64_t{entries} + 7) / 8 * 8;
  const std::uint64_t work_entries = work_doubles(next_count);
  double* weights = nullptr;
  double* changes = nullptr;
  layer.weights_block = aligned_block(work_at + work_entries, resources, &weights);
  layer.changes_block = aligned_block(entries, resources, &changes);
  if (layer.weights_block == nullptr || layer.changes_block == nullptr) return 0;
  layer.weights = weights;
  layer.weight_changes = changes;
  layer.work = weights + work_at;
  for (std::uint64_t x = 0; x < work_entries; ++x) layer.work[x] = 0.0;
  return row_doubles;
}

}  // namespace zembra
