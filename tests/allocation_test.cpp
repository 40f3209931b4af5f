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
#include "zembra.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define ZEMBRA_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEMBRA_TEST_SANITIZED 1
#endif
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
// network; 16 bytes per weight, one record per neuron, and a row padding of
// at most one cache line (8 doubles) in each matrix row.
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
      expected += 2 * sizeof(double) * static_cast<std::size_t>(sizes[l]) *
                  static_cast<std::size_t>(sizes[l + 1] + padding);
    }
    EXPECT_EQ(counted.allocations, static_cast<long>(4 * (layers - 1) + 2 + 2));
    EXPECT_EQ(counted.bytes, expected);
    Net_release(net, counted.resources());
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
