// What NetExec and NetTrain ask of the caller's stack: a host thread created
// with the smallest stack the system allows runs every benchmark shape on
// every kernel set this CPU has, with the same bits as on the main thread,
// and the stack the calls reach below their caller stays within the limit of
// the build type (ZEMBRA_STACK_LIMIT, set beside the test's target): 2 KiB
// in a release build.
#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "test_network.h"
#include "test_sanitized.h"
#include "zembra.h"

namespace {

using namespace zembra;

#if !defined(ZEMBRA_TEST_SANITIZED)

constexpr unsigned char PAINT = 0xA5;
// Left unpainted below the thread function's frame: the painting loop's own
// use of the stack lies there.
constexpr std::size_t MARGIN = 512;

struct Shape {
  std::vector<std::int32_t> sizes;
  int steps;
};

// The benchmark's shapes; the widest only for a few steps, which take every
// path its kernels have.
const std::vector<Shape> shapes = {
    {{2, 4, 1}, 20},          {{16, 32, 8}, 20},       {{64, 128, 64, 10}, 10},
    {{784, 256, 128, 10}, 4}, {{1024, 1024, 1024}, 2}, {{2048, 2048, 2048}, 2},
};

std::string name(const Shape& shape, std::int32_t kernels) {
  std::ostringstream text;
  for (std::size_t l = 0; l < shape.sizes.size(); ++l) text << (l ? "-" : "") << shape.sizes[l];
  text << " " << kernels_name(kernels);
  return text.str();
}

// The steps a host takes: training with everything given, with nothing
// given, and runs; every result's bits, in order.
__attribute__((noinline)) void take_steps(Net* net, const Shape& shape,
                                          std::vector<std::uint64_t>& results) {
  std::vector<double> inputs(static_cast<std::size_t>(shape.sizes.front()));
  std::vector<double> outputs(static_cast<std::size_t>(shape.sizes.back()));
  std::vector<double> targets(outputs.size());
  for (int step = 0; step < shape.steps; ++step) {
    for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i] = 0.001 * (i % 1000) - 0.5 * step;
    for (std::size_t i = 0; i < targets.size(); ++i) targets[i] = 0.1 * (i % 10);
    results.push_back(bits(NetTrain(net, inputs.data(), outputs.data(), targets.data())));
    for (double value : outputs) results.push_back(bits(value));
    results.push_back(bits(NetTrain(net, nullptr, nullptr, nullptr)));
    NetExec(net, inputs.data(), outputs.data());
    for (double value : outputs) results.push_back(bits(value));
  }
}

// Valgrind runs the thread on the same small stack, but counts every access
// below the stack pointer, which painting and reading the paint are, as an
// error: there the steps run unmeasured. It preloads its own libraries.
bool under_valgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

struct SmallRun {
  Net* net;
  const Shape* shape;
  std::vector<std::uint64_t> results;
  std::size_t depth = 0;  // bytes of stack reached below take_steps's caller
  bool painted = false;
};

// Paints the thread's stack from its lowest address up to MARGIN below this
// frame, takes the steps, and finds the lowest byte the steps changed. The
// vectors the steps allocate live on the heap, so what lies below is the
// calls' own.
void* run_small(void* argument) {
  auto& run = *static_cast<SmallRun*>(argument);
  pthread_attr_t attributes;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
  }
  auto* here = static_cast<unsigned char*>(__builtin_frame_address(0));
  auto* bottom = static_cast<unsigned char*>(low);
  if (!under_valgrind() && bottom != nullptr &&
      here - bottom > static_cast<std::ptrdiff_t>(MARGIN)) {
    for (volatile unsigned char* at = bottom; at < here - MARGIN; ++at) *at = PAINT;
    run.painted = true;
  }
  take_steps(run.net, *run.shape, run.results);
  if (run.painted) {
    unsigned char* reached = bottom;
    while (reached < here - MARGIN && *reached == PAINT) ++reached;
    run.depth = static_cast<std::size_t>(here - reached);
  }
  return nullptr;
}

#endif

TEST(Stack, EveryBenchmarkShapeRunsOnTheSmallestThreadStack) {
#if defined(ZEMBRA_TEST_SANITIZED)
  // The sanitizers' instrumented frames and their own runtime's calls are
  // several times the size of the library's.
  GTEST_SKIP() << "frames under a sanitizer are not the library's";
#else
  std::size_t deepest = 0;
  for (const Shape& shape : shapes) {
    // The main thread first, on the reference loops, whose bits every set
    // gives: a test binary also binds the maths library's functions at their
    // first call, on the caller's stack.
    TestNet main(shape.sizes, ACT_SIGMOID, 77, KERNELS_REFERENCE);
    ASSERT_NE(main.net, nullptr);
    NetSetRate(main.net, 0.1);
    NetSetMomentum(main.net, 0.9);
    std::vector<std::uint64_t> expected;
    take_steps(main.net, shape, expected);
    for (std::int32_t kernels : kernel_sets()) {
      SCOPED_TRACE(name(shape, kernels));
      TestNet small(shape.sizes, ACT_SIGMOID, 77, kernels);
      ASSERT_NE(small.net, nullptr);
      NetSetRate(small.net, 0.1);
      NetSetMomentum(small.net, 0.9);
      SmallRun run{small.net, &shape, {}};
      pthread_attr_t attributes;
      ASSERT_EQ(pthread_attr_init(&attributes), 0);
      ASSERT_EQ(pthread_attr_setstacksize(&attributes, PTHREAD_STACK_MIN), 0);
      pthread_t thread;
      ASSERT_EQ(pthread_create(&thread, &attributes, run_small, &run), 0);
      pthread_attr_destroy(&attributes);
      ASSERT_EQ(pthread_join(thread, nullptr), 0);
      EXPECT_TRUE(run.results == expected);
      EXPECT_TRUE(same_values(*small.net, *main.net));
      ASSERT_TRUE(run.painted || under_valgrind());
      if (run.depth > deepest) deepest = run.depth;
    }
  }
  if (under_valgrind()) return;
  RecordProperty("deepest_stack_bytes", static_cast<int>(deepest));
  std::printf("deepest stack below the steps' caller: %zu bytes (limit %d in a %s build)\n",
              deepest, ZEMBRA_STACK_LIMIT, ZEMBRA_BUILD_TYPE);
  // The steps' own frame, the library's and the maths library's.
  EXPECT_LE(deepest, static_cast<std::size_t>(ZEMBRA_STACK_LIMIT));
#endif
}

}  // namespace
