// What a network costs in memory, and that running and training allocate
// nothing and square through the maths library's pow.
//
// Creation is counted through the allocation seam. Running and training take
// no seam, so this file replaces malloc, calloc, realloc and pow for the
// whole test binary (glibc lets a program do so) and counts every call made
// while NetExec and NetTrain run. That proves it for the code paths these
// networks take on this machine, with each kernel set the CPU offers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/network.h"
#include "test_network.h"
#include "test_resources.h"
#include "test_sanitized.h"
#include "zembra.h"

#if defined(__GLIBC__) && !defined(ZEMBRA_TEST_SANITIZED)
#define ZEMBRA_TEST_INTERPOSE 1
#endif

#if ZEMBRA_TEST_INTERPOSE
#include <dlfcn.h>

namespace {
bool counting = false;
long allocator_calls = 0;
long pow_calls = 0;
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* block, std::size_t bytes);

void* malloc(std::size_t bytes) {
  if (counting) ++allocator_calls;
  return __libc_malloc(bytes);
}
void* calloc(std::size_t count, std::size_t bytes) {
  if (counting) ++allocator_calls;
  return __libc_calloc(count, bytes);
}
void* realloc(void* block, std::size_t bytes) {
  if (counting) ++allocator_calls;
  return __libc_realloc(block, bytes);
}
double pow(double x, double y) noexcept {
  static double (*library_pow)(double, double) = nullptr;
  if (library_pow == nullptr) {
    library_pow = reinterpret_cast<double (*)(double, double)>(dlsym(RTLD_NEXT, "pow"));
  }
  if (counting) ++pow_calls;
  return library_pow(x, y);
}
}
#endif

namespace {

using namespace zembra;

Net* sigmoid_net(const std::vector<std::int32_t>& sizes, const Resources& resources) {
  const std::vector<ActivationKind> kinds(sizes.size(), ACT_SIGMOID);
  return Net_create(static_cast<std::int32_t>(sizes.size()), sizes.data(), kinds.data(), resources);
}

const std::vector<std::vector<std::int32_t>> shapes = {
    {2, 4, 1}, {16, 32, 8}, {64, 128, 64, 10}, {3, 256, 2}, {30, 1, 17}};

// Four blocks for every layer but the last, two for the last and two for the
// network; 16 bytes per weight, one record per neuron, a row padding of at
// most one cache line (8 doubles) in each matrix row, and with each matrix
// the slack that puts it on a cache line: the weights' block also holds the
// kernels' work rows, four rows of the next layer's width in whole lines.
TEST(Memory, CreationTakesTheCountedBlocksAndNothingMore) {
  for (const auto& sizes : shapes) {
    TestResources counted;
    Net* net = sigmoid_net(sizes, counted.resources());
    ASSERT_NE(net, nullptr);
    const std::size_t layers = sizes.size();
    std::size_t expected = sizeof(Net) + layers * sizeof(Layer*) + layers * sizeof(Layer);
    for (std::size_t l = 0; l < layers; ++l) {
      expected += static_cast<std::size_t>(sizes[l]) * sizeof(Neuron);
      if (l + 1 == layers) break;
      const std::int32_t padding = net->layers[l]->row_padding;
      EXPECT_GE(padding, 0);
      EXPECT_LE(padding * sizeof(double), 64u);
      const std::size_t entries =
          static_cast<std::size_t>(sizes[l]) * static_cast<std::size_t>(sizes[l + 1] + padding);
      const std::size_t work = 4 * ((static_cast<std::size_t>(sizes[l + 1]) + 7) / 8 * 8);
      expected += sizeof(double) * ((entries + 7) / 8 * 8 + work) + 63;
      expected += sizeof(double) * entries + 63;
    }
    EXPECT_EQ(counted.allocations, static_cast<long>(4 * (layers - 1) + 2 + 2));
    EXPECT_EQ(counted.bytes, expected);
    Net_release(net, counted.resources());
  }
}

bool on_cache_line(const void* at) { return reinterpret_cast<std::uintptr_t>(at) % 64 == 0; }

// Every matrix and the work rows start on a 64-byte boundary, whatever
// boundary the allocator gives, and lie inside their blocks. The seam is
// made to hand out blocks 8 bytes past a line and the exports' malloc gives
// what it gives.
TEST(Memory, MatricesAndWorkRowsStartOnACacheLine) {
  for (const auto& sizes : shapes) {
    for (bool exports : {false, true}) {
      TestResources counted;
      counted.misalign = !exports;
      const std::vector<ActivationKind> kinds(sizes.size(), ACT_SIGMOID);
      const auto count = static_cast<std::int32_t>(sizes.size());
      Net* net = exports ? Net_new(count, sizes.data(), kinds.data())
                         : sigmoid_net(sizes, counted.resources());
      ASSERT_NE(net, nullptr);
      for (std::int32_t l = 0; l + 1 < count; ++l) {
        const Layer& layer = *net->layers[l];
        EXPECT_TRUE(on_cache_line(layer.weights)) << l;
        EXPECT_TRUE(on_cache_line(layer.weight_changes)) << l;
        for (WorkRow row : {WORK_SUMS, WORK_RATE_DELTAS, WORK_BIASES, WORK_BIAS_CHANGES}) {
          EXPECT_TRUE(on_cache_line(work_row(layer, row))) << l;
        }
        const auto* weights_block = static_cast<const char*>(layer.weights_block);
        const auto* changes_block = static_cast<const char*>(layer.changes_block);
        EXPECT_LT(reinterpret_cast<const char*>(layer.weights) - weights_block, 64) << l;
        EXPECT_LT(reinterpret_cast<const char*>(layer.weight_changes) - changes_block, 64) << l;
        if (!exports) {
          EXPECT_NE(static_cast<const void*>(weights_block), layer.weights) << l;
          EXPECT_NE(static_cast<const void*>(changes_block), layer.weight_changes) << l;
        }
      }
      EXPECT_EQ(net->layers[count - 1]->work, nullptr);
      if (exports) {
        Net_free(net);
      } else {
        Net_release(net, counted.resources());
        EXPECT_EQ(counted.outstanding(), 0);
        EXPECT_EQ(counted.foreign_releases, 0);
      }
    }
  }
}

#if ZEMBRA_TEST_INTERPOSE

// Through a volatile pointer so that the compiler keeps the calls.
void* (*volatile probe_malloc)(std::size_t) = malloc;
double (*volatile probe_pow)(double, double) = pow;

TEST(Memory, TheCountersSeeCalls) {
  allocator_calls = pow_calls = 0;
  counting = true;
  void* block = probe_malloc(16);
  const double square = probe_pow(3.0, 2.0);
  counting = false;
  std::free(block);
  EXPECT_EQ(allocator_calls, 1);
  EXPECT_EQ(pow_calls, 1);
  EXPECT_EQ(square, 9.0);
}

TEST(Memory, RunningAndTrainingAllocateNothing) {
  for (const auto& sizes : shapes) {
    for (std::int32_t kernels : kernel_sets()) {
      TestResources counted;
      Net* net = sigmoid_net(sizes, counted.resources());
      ASSERT_NE(net, nullptr);
      net->kernels = kernels;
      NetSetRate(net, 0.1);
      NetSetMomentum(net, 0.9);
      std::vector<double> inputs(static_cast<std::size_t>(sizes.front()), 0.5);
      std::vector<double> outputs(static_cast<std::size_t>(sizes.back()));
      std::vector<double> targets(static_cast<std::size_t>(sizes.back()), 0.25);
      allocator_calls = 0;
      counting = true;
      for (int step = 0; step < 20; ++step) {
        NetTrain(net, inputs.data(), outputs.data(), targets.data());
        NetTrain(net, nullptr, nullptr, nullptr);
        NetExec(net, inputs.data(), outputs.data());
        NetExec(net, nullptr, outputs.data());
      }
      counting = false;
      EXPECT_EQ(allocator_calls, 0) << kernels_name(kernels);
      Net_release(net, counted.resources());
      EXPECT_EQ(counted.outstanding(), 0);
    }
  }
}

// A compiler may fold pow(x, 2.0) into x * x unless the build forbids it;
// then this count drops to zero.
TEST(Numerics, SquaresAreTakenWithTheMathsLibrarysPow) {
  for (std::int32_t kernels : kernel_sets()) {
    TestResources counted;
    Net* net = sigmoid_net({2, 3, 5}, counted.resources());
    ASSERT_NE(net, nullptr);
    net->kernels = kernels;
    const double inputs[2] = {0.5, -0.5};
    const double targets[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
    pow_calls = 0;
    counting = true;
    NetTrain(net, inputs, nullptr, targets);
    counting = false;
    EXPECT_EQ(pow_calls, 5) << "one square per output delta, " << kernels_name(kernels);
    Net_release(net, counted.resources());
  }
}

#endif

}  // namespace
