// The C++ wrapper, linked against the shared object as a host links it.
// Built twice, as C++20 (std::span) and as C++17 (pointer and size only).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "zembra.hpp"

#if defined(__linux__)
#include <sys/resource.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

static_assert(!std::is_copy_constructible_v<zembra::Net>);
static_assert(!std::is_copy_assignable_v<zembra::Net>);
static_assert(std::is_nothrow_move_constructible_v<zembra::Net>);
static_assert(std::is_nothrow_move_assignable_v<zembra::Net>);

#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<span>)
static_assert(ZEMBRA_HPP_SPAN == 1, "C++20 builds must offer the span overloads");
#endif
#endif
#if __cplusplus < 202002L && defined(ZEMBRA_HPP_SPAN)
#error "a C++17 build must use the pointer and size overloads only"
#endif

struct Example {
  std::array<double, 2> inputs;
  std::array<double, 1> targets;
};

constexpr std::array<Example, 4> XOR{{
    {{0.0, 0.0}, {0.0}},
    {{0.0, 1.0}, {1.0}},
    {{1.0, 0.0}, {1.0}},
    {{1.0, 1.0}, {0.0}},
}};

std::vector<double> run(zembra::Net& net, const std::vector<double>& inputs) {
  return net.exec(inputs.data(), inputs.size());
}

TEST(CppWrapper, LearnsXor) {
  // Seeded from the clock: this shape and these settings brought all four
  // cases within 0.01 in 3000 epochs for each of 280,000 seeds tried.
  zembra::Net net({2, 4, 1}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SIGMOID});
  net.set_rate(0.5);
  net.set_momentum(0.9);
  for (int epoch = 0; epoch < 3000; ++epoch) {
    for (const Example& example : XOR) {
#if defined(ZEMBRA_HPP_SPAN)
      net.train(example.inputs, example.targets);
#else
      net.train(example.inputs.data(), 2, example.targets.data(), 1);
#endif
    }
  }
  for (const Example& example : XOR) {
    const std::vector<double> outputs = net.exec(example.inputs.data(), example.inputs.size());
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_NEAR(outputs[0], example.targets[0], 0.1);
  }
}

TEST(CppWrapper, TrainGivesTheOutputsBeforeTheStepAndTheirError) {
  zembra::Net net({3, 2}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID});
  net.set_rate(0.5);
  const std::vector<double> inputs{0.5, -1.0, 2.0};
  const std::vector<double> targets{0.25, 0.75};
  const std::vector<double> before = run(net, inputs);
  const zembra::TrainResult result =
      net.train(inputs.data(), inputs.size(), targets.data(), targets.size());
  EXPECT_EQ(result.outputs, before);
  // The sigmoid's derivative at the net input is output * (1 - output).
  double expected = 0.0;
  for (std::size_t i = 0; i < 2; ++i) {
    const double o = result.outputs[i];
    expected += std::pow((targets[i] - o) * o * (1.0 - o), 2.0) / 2.0;
  }
  EXPECT_NEAR(result.error, expected, 1e-15);
  EXPECT_NE(run(net, inputs), before);

  std::vector<double> outputs(2);
  const double error = net.train(inputs.data(), 3, targets.data(), 2, outputs.data(), 2);
  EXPECT_GT(error, 0.0);
  EXPECT_NE(outputs, before);
}

TEST(CppWrapper, SettingsReachTheLibrary) {
  zembra::Net net({2, 3, 2}, {ZEMBRA_ACT_TANH, ZEMBRA_ACT_TANH, ZEMBRA_ACT_TANH});
  const std::vector<double> inputs{0.3, -0.7};
  const std::vector<double> targets{0.9, -0.9};
  auto step = [&] { net.train(inputs.data(), 2, targets.data(), 2); };
  const std::vector<double> initial = run(net, inputs);
  step();
  EXPECT_EQ(run(net, inputs), initial) << "rate 0.0 must change nothing";
  net.set_rate(0.1);
  step();
  const std::vector<double> after_step = run(net, inputs);
  EXPECT_NE(after_step, initial);
  // With no rate left, only momentum can carry the last change on.
  net.set_rate(0.0);
  net.set_momentum(0.9);
  step();
  EXPECT_NE(run(net, inputs), after_step);
}

TEST(CppWrapper, KindsPerLayerAndPerNeuron) {
  // A neuron of no kind outputs 0.0 and a step neuron 0.0 or 1.0.
  const std::vector<double> inputs{0.4, -0.2};
  zembra::Net per_neuron({2, 3}, std::vector<std::vector<std::int32_t>>{
                                     {0, 0}, {ZEMBRA_ACT_SIGMOID, 0, ZEMBRA_ACT_STEP}});
  const std::vector<double> outputs = run(per_neuron, inputs);
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_GT(outputs[0], 0.0);
  EXPECT_LT(outputs[0], 1.0);
  EXPECT_EQ(outputs[1], 0.0);
  EXPECT_TRUE(outputs[2] == 0.0 || outputs[2] == 1.0);

  zembra::Net per_layer({2, 3}, {ZEMBRA_ACT_SIGMOID, 0});
  EXPECT_EQ(run(per_layer, inputs), std::vector<double>(3, 0.0));
}

TEST(CppWrapper, RemembersItsShape) {
  const zembra::Net net({4, 3, 2}, {1, 1, 1});
  EXPECT_EQ(net.sizes(), (std::vector<std::int32_t>{4, 3, 2}));
  EXPECT_EQ(net.input_size(), 4u);
  EXPECT_EQ(net.output_size(), 2u);
  EXPECT_TRUE(net);
  EXPECT_NE(net.handle(), nullptr);
}

TEST(CppWrapper, BadShapesAndKindsThrowBeforeTheLibraryIsCalled) {
  using Sizes = std::vector<std::int32_t>;
  using Kinds = std::vector<std::int32_t>;
  const std::vector<std::pair<Sizes, Kinds>> invalid{
      {{}, {}},      {{3}, {1}},          {{2, 0}, {1, 1}}, {{2, -1, 1}, {1, 1, 1}},
      {{2, 1}, {1}}, {{2, 1}, {1, 1, 1}},
  };
  for (const auto& [sizes, kinds] : invalid) {
    EXPECT_THROW(zembra::Net(sizes, kinds), std::invalid_argument) << sizes.size() << " layers";
  }
  EXPECT_THROW(zembra::Net({46341, 46341}, {1, 1}), std::length_error);
  using Rows = std::vector<std::vector<std::int32_t>>;
  EXPECT_THROW(zembra::Net({2, 1}, Rows{{1, 1}}), std::invalid_argument);
  EXPECT_THROW(zembra::Net({2, 1}, Rows{{1, 1}, {1, 1}}), std::invalid_argument);
  EXPECT_THROW(zembra::Net({2, 1}, Rows{{1}, {1}}), std::invalid_argument);
}

TEST(CppWrapper, ArraysOfTheWrongLengthThrow) {
  zembra::Net net({2, 3}, {1, 1});
  const std::array<double, 4> values{1.0, 2.0, 3.0, 4.0};
  std::array<double, 4> out{};
  const double* in = values.data();
  EXPECT_THROW(net.exec(in, 1), std::invalid_argument);
  EXPECT_THROW(net.exec(in, 3), std::invalid_argument);
  EXPECT_THROW(net.exec(in, 2, out.data(), 2), std::invalid_argument);
  EXPECT_THROW(net.exec(in, 2, out.data(), 4), std::invalid_argument);
  EXPECT_THROW(net.exec(nullptr, 2), std::invalid_argument);
  EXPECT_THROW(net.exec(in, 2, nullptr, 3), std::invalid_argument);
  EXPECT_THROW(net.train(in, 1, in, 3), std::invalid_argument);
  EXPECT_THROW(net.train(in, 2, in, 2), std::invalid_argument);
  EXPECT_THROW(net.train(in, 2, in, 4), std::invalid_argument);
  EXPECT_THROW(net.train(in, 2, nullptr, 3), std::invalid_argument);
  EXPECT_THROW(net.train(in, 2, in, 3, out.data(), 2), std::invalid_argument);
  EXPECT_NO_THROW(net.train(in, 2, in, 3, out.data(), 3));
#if defined(ZEMBRA_HPP_SPAN)
  const std::span<const double> all(values);
  EXPECT_THROW(net.exec(all.first(1)), std::invalid_argument);
  EXPECT_THROW(net.exec(all.first(2), std::span<double>(out).first(2)), std::invalid_argument);
  EXPECT_THROW(net.train(all.first(2), all.first(2)), std::invalid_argument);
  EXPECT_THROW(net.train(all.first(3), all.first(3)), std::invalid_argument);
  EXPECT_THROW(net.train(all.first(2), all.first(3), std::span<double>(out)),
               std::invalid_argument);
  EXPECT_EQ(net.exec(all.first(2)).size(), 3u);
  EXPECT_EQ(net.train(all.first(2), all.first(3)).outputs.size(), 3u);
  const std::vector<double> inputs{0.5, 0.5};
  EXPECT_EQ(net.exec(inputs), run(net, inputs));
#endif
}

TEST(CppWrapper, MovingHandsOverTheNetwork) {
  zembra::Net first({2, 2}, {1, 1});
  ::Net* const handle = first.handle();
  const std::vector<double> inputs{0.1, 0.2};
  const std::vector<double> outputs = run(first, inputs);

  zembra::Net second(std::move(first));
  EXPECT_EQ(second.handle(), handle);
  EXPECT_EQ(run(second, inputs), outputs);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(first.sizes().size(), 0u);
  EXPECT_THROW(run(first, inputs), std::logic_error);
  EXPECT_THROW(first.set_rate(0.1), std::logic_error);

  zembra::Net third({3, 1}, {1, 1});
  third = std::move(second);
  EXPECT_EQ(third.handle(), handle);
  EXPECT_EQ(third.sizes(), (std::vector<std::int32_t>{2, 2}));
  first = std::move(third);
  EXPECT_EQ(run(first, inputs), outputs);
}

#if defined(__GLIBC__)
TEST(CppWrapper, ReleasesWhatItOwns) {
  // Each network holds two 100 x 100 weight matrices, 160 kB; a destructor or
  // move assignment that leaked would leave megabytes behind.
  auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // heap chunks and mapped chunks
  };
  const std::size_t before = in_use();
  for (int round = 0; round < 50; ++round) {
    zembra::Net kept({100, 100}, {1, 1});
    zembra::Net replaced({100, 100}, {1, 1});
    replaced = std::move(kept);
  }
  EXPECT_LT(in_use(), before + 160000);
}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEMBRA_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define ZEMBRA_TEST_SANITIZED 1
#endif
#endif

TEST(CppWrapper, ANetworkThatCannotBeAllocatedThrowsBadAlloc) {
#if defined(__linux__) && !defined(ZEMBRA_TEST_SANITIZED)
  // Each weight matrix would take 12.8 GB; the address-space limit makes
  // the allocation fail at once instead of overcommitting.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = rlim_t{8} << 30;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limited.rlim_cur) {
    limited.rlim_cur = saved.rlim_max;
  }
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  bool threw = false;
  try {
    zembra::Net net({40000, 40000}, {1, 1});
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_TRUE(threw);
#else
  GTEST_SKIP() << "needs an address-space limit that sanitizers do not tolerate";
#endif
}

}  // namespace
