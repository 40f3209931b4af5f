// The lane kernels against the reference loops: on random networks of many
// shapes, every output, error figure and every value left in the records
// must be the same bits, step after step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "propagation/forward.h"
#include "propagation/train.h"
#include "test_network.h"
#include "zembra.h"

namespace {

using namespace zembra;

struct Case {
  std::vector<std::int32_t> sizes;
  bool mixed_kinds;  // one random kind per neuron (0, an unknown kind, included) or sigmoid
  double rate, momentum;
  int steps;
};

// Sizes 1, 3 and 7 and 13 to 48 reach every remainder of the forward tiles
// of 8, 4, 2 and 1 vectors of 2 or 4 lanes, of the backward's row tiles and of
// the update's panels, and the narrow update paths; 128 and 256 get padded
// rows; a few hundred run many full tiles and panels, 600 and 1100 leave
// panels of chains past the last whole one, and hidden layers of 9 and 6
// before 520 and 517 neurons leave rows past the last whole row tile of wide
// joined passes; 784-256-128-10 is a benchmark shape.
std::vector<Case> cases() {
  std::vector<Case> list = {
      {{1, 1}, false, 0.1, 0.9, 300},
      {{2, 4, 1}, false, 0.1, 0.9, 300},
      {{3, 7, 3}, true, 0.5, 0.5, 300},
      {{16, 32, 8}, false, 0.1, 0.9, 200},
      {{7, 1, 13, 1}, true, 0.25, 0.75, 200},
      {{64, 128, 64, 10}, false, 0.1, 0.9, 40},
      {{300, 256, 47}, true, 0.05, 0.9, 12},
      {{129, 301, 128, 3}, false, 0.02, 0.5, 12},
      {{13, 1100, 3}, true, 0.01, 0.5, 8},
      {{5, 7, 600, 2}, false, 0.01, 0.9, 8},
      {{784, 256, 128, 10}, false, 0.1, 0.9, 5},
      {{2, 9, 520, 3}, true, 0.05, 0.9, 10},
      {{3, 6, 517, 2}, true, 0.05, 0.9, 10},
  };
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(13, 48), layers(2, 5);
  for (int n = 0; n < 12; ++n) {
    Case c{{}, n % 2 == 0, 0.1, 0.9, 60};
    const int count = layers(random);
    for (int l = 0; l < count; ++l) c.sizes.push_back(size(random));
    list.push_back(c);
  }
  return list;
}

// Sigmoid everywhere, or kinds drawn from 0 to 7 (unknown kinds included).
std::vector<std::vector<ActivationKind>> kinds_for(const Case& c) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> kind(0, 7);
  std::vector<std::vector<ActivationKind>> kinds;
  for (std::int32_t size : c.sizes) {
    std::vector<ActivationKind> layer(static_cast<std::size_t>(size), ACT_SIGMOID);
    if (c.mixed_kinds) {
      for (ActivationKind& k : layer) k = kind(random);
    }
    kinds.push_back(layer);
  }
  return kinds;
}

// A network built through the seam with a fixed seed and the given kernels.
struct Built : TestNet {
  Built(const Case& c, std::int32_t kernels) : TestNet(c.sizes, kinds_for(c), 20261218, kernels) {
    if (net != nullptr) {
      NetSetRate(net, c.rate);
      NetSetMomentum(net, c.momentum);
    }
  }
};

std::string shape_name(const Case& c) {
  std::ostringstream name;
  for (std::size_t l = 0; l < c.sizes.size(); ++l) name << (l == 0 ? "" : "-") << c.sizes[l];
  return name.str();
}

// Trains both networks on the same random examples, with null inputs,
// outputs and targets now and then, and runs them in between; compares every
// result as it comes and the whole records after every step.
void expect_same_bits(const Case& c, std::int32_t kernels) {
  Built plain(c, KERNELS_REFERENCE), fast(c, kernels);
  ASSERT_NE(plain.net, nullptr);
  ASSERT_NE(fast.net, nullptr);
  const std::size_t in = static_cast<std::size_t>(c.sizes.front());
  const std::size_t out = static_cast<std::size_t>(c.sizes.back());
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  std::vector<double> inputs(in), targets(out), plain_out(out), fast_out(out);
  for (int step = 0; step < c.steps; ++step) {
    for (double& x : inputs) x = value(random);
    for (double& y : targets) y = value(random) / 2.0;
    // Most steps train with everything given; the others take the paths
    // that keep inputs or deltas, skip the copy, or only run.
    const int path = step % 7;
    const double* step_inputs = path == 3 ? nullptr : inputs.data();
    const double* step_targets = path == 4 ? nullptr : targets.data();
    double* plain_outputs = path == 5 ? nullptr : plain_out.data();
    double* fast_outputs = path == 5 ? nullptr : fast_out.data();
    if (path == 6) {
      NetExec(plain.net, step_inputs, plain_outputs);
      NetExec(fast.net, step_inputs, fast_outputs);
      NetExec(plain.net, nullptr, plain_outputs);
      NetExec(fast.net, nullptr, fast_outputs);
    } else {
      const double plain_error = NetTrain(plain.net, step_inputs, plain_outputs, step_targets);
      const double fast_error = NetTrain(fast.net, step_inputs, fast_outputs, step_targets);
      ASSERT_TRUE(same_bits(plain_error, fast_error))
          << plain_error << " " << fast_error << " step " << step;
    }
    for (std::size_t i = 0; i < out; ++i) {
      ASSERT_TRUE(same_bits(plain_out[i], fast_out[i])) << "step " << step << " output " << i;
    }
    ASSERT_EQ(first_difference(*plain.net, *fast.net), "") << "step " << step;
  }
  // A run after training sees the trained weights.
  NetExec(plain.net, inputs.data(), plain_out.data());
  NetExec(fast.net, inputs.data(), fast_out.data());
  for (std::size_t i = 0; i < out; ++i) ASSERT_TRUE(same_bits(plain_out[i], fast_out[i])) << i;
}

class SameBits : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SameBits, AsTheReferenceLoopsOnEveryShape) {
  if (!kernels_available(GetParam())) GTEST_SKIP() << "this CPU lacks the instructions";
  for (const Case& c : cases()) {
    SCOPED_TRACE(shape_name(c));
    expect_same_bits(c, GetParam());
    if (HasFatalFailure()) return;
  }
}

// Large values saturate the activations and overflow to infinities and NaNs;
// the kernels must pass them on exactly as the reference loops do.
TEST_P(SameBits, WhenValuesOverflow) {
  if (!kernels_available(GetParam())) GTEST_SKIP() << "this CPU lacks the instructions";
  const Case c{{13, 37, 5}, true, 40.0, 1.5, 60};
  expect_same_bits(c, GetParam());
}

// The same values in every neuron and matrix entry, compared as bytes: a
// walk over every entry of the widest shapes would take longer than their
// steps, and these runs make no NaNs.
bool same_values(const Net& a, const Net& b) {
  for (std::int32_t l = 0; l < a.layer_count; ++l) {
    const Layer& x = *a.layers[l];
    const Layer& y = *b.layers[l];
    for (std::int32_t i = 0; i < x.neuron_count; ++i) {
      const Neuron& n = x.neurons[i];
      const Neuron& m = y.neurons[i];
      const double first[] = {n.bias, n.bias_change, n.output, n.delta, n.net_input};
      const double second[] = {m.bias, m.bias_change, m.output, m.delta, m.net_input};
      if (std::memcmp(first, second, sizeof first) != 0) return false;
    }
    if (x.weights == nullptr) continue;
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(x.neuron_count) *
                              static_cast<std::size_t>(x.next_count + x.row_padding);
    if (std::memcmp(x.weights, y.weights, bytes) != 0) return false;
    if (std::memcmp(x.weight_changes, y.weight_changes, bytes) != 0) return false;
  }
  return true;
}

// The benchmark's two widest shapes, a few training steps each: whole-row
// passes over padded rows of 1024 and 2048 weights and sweeps of hundreds of
// panels, from the first step on the paths every later step takes.
TEST_P(SameBits, OnTheWidestBenchmarkShapes) {
  if (!kernels_available(GetParam())) GTEST_SKIP() << "this CPU lacks the instructions";
  for (const Case& c : {Case{{1024, 1024, 1024}, false, 0.1, 0.9, 3},
                        Case{{2048, 2048, 2048}, false, 0.1, 0.9, 2}}) {
    SCOPED_TRACE(shape_name(c));
    Built plain(c, KERNELS_REFERENCE), fast(c, GetParam());
    ASSERT_NE(plain.net, nullptr);
    ASSERT_NE(fast.net, nullptr);
    std::vector<double> inputs(static_cast<std::size_t>(c.sizes.front()));
    std::vector<double> targets(static_cast<std::size_t>(c.sizes.back()));
    std::vector<double> plain_out(targets.size()), fast_out(targets.size());
    for (int step = 0; step < c.steps; ++step) {
      for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i] = std::sin(0.1 * i + step);
      for (std::size_t i = 0; i < targets.size(); ++i) targets[i] = 0.5 + 0.4 * std::cos(0.3 * i);
      const double plain_error =
          NetTrain(plain.net, inputs.data(), plain_out.data(), targets.data());
      const double fast_error = NetTrain(fast.net, inputs.data(), fast_out.data(), targets.data());
      ASSERT_TRUE(same_bits(plain_error, fast_error)) << "step " << step;
      ASSERT_EQ(std::memcmp(plain_out.data(), fast_out.data(), plain_out.size() * sizeof(double)),
                0)
          << "step " << step;
      ASSERT_TRUE(same_values(*plain.net, *fast.net)) << "step " << step;
    }
    NetExec(plain.net, inputs.data(), plain_out.data());
    NetExec(fast.net, inputs.data(), fast_out.data());
    EXPECT_EQ(std::memcmp(plain_out.data(), fast_out.data(), plain_out.size() * sizeof(double)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SameBits, ::testing::Values(KERNELS_SSE2, KERNELS_AVX2),
                         KernelsName());

#if defined(__x86_64__) && defined(__GNUC__)
TEST(KernelChoice, FollowsTheCpu) {
  EXPECT_EQ(kernels_for_cpu() == KERNELS_AVX2, __builtin_cpu_supports("avx2") != 0);
  EXPECT_TRUE(kernels_available(KERNELS_SSE2));
}
#endif

TEST(KernelChoice, MadeAtCreation) {
  TestNet f({2, 3}, ACT_SIGMOID);
  ASSERT_NE(f.net, nullptr);
  EXPECT_EQ(f.net->kernels, kernels_for_cpu());
  EXPECT_TRUE(kernels_available(KERNELS_REFERENCE));
  EXPECT_FALSE(kernels_available(-1));
  EXPECT_FALSE(kernels_available(3));
}

// A network whose kernels field names no set this build has runs the
// reference loops.
TEST(KernelChoice, UnknownSetsRunTheReferenceLoops) {
  for (std::int32_t unknown : {-1, 3}) {
    const KernelSet set = kernel_set(unknown);
    EXPECT_EQ(set.forward, Layer_forward) << unknown;
    EXPECT_EQ(set.update, Layer_update) << unknown;
  }
  EXPECT_EQ(kernel_set(KERNELS_REFERENCE).backward_update, nullptr);
}

// Rows of a multiple of 128 weights are padded by one cache line, holding
// zeros that no pass reads; the weights are drawn in the unpadded order.
TEST(RowPadding, PadsOnlyPowerOfTwoLikeRowsAndKeepsTheDrawOrder) {
  TestResources padded_test, plain_test;
  const std::int32_t padded_sizes[] = {3, 128, 2};
  const std::int32_t plain_sizes[] = {3, 127, 2};
  const ActivationKind kinds[] = {ACT_SIGMOID, ACT_SIGMOID, ACT_SIGMOID};
  Net* padded = Net_create(3, padded_sizes, kinds, padded_test.resources());
  Net* plain = Net_create(3, plain_sizes, kinds, plain_test.resources());
  ASSERT_NE(padded, nullptr);
  ASSERT_NE(plain, nullptr);
  const Layer& first = *padded->layers[0];
  EXPECT_EQ(first.row_padding, 8);
  EXPECT_EQ(plain->layers[0]->row_padding, 0);
  EXPECT_EQ(padded->layers[1]->row_padding, 0);
  EXPECT_EQ(weight_index(first, 1, 0), 136u);
  // Same seed, same draws: row 0 of both matches where both have it, and
  // the padded row 1 starts with the draw that followed row 0.
  for (int to = 0; to < 127; ++to) {
    EXPECT_EQ(first.weights[weight_index(first, 0, to)], plain->layers[0]->weights[to]);
  }
  for (int pad = 128; pad < 136; ++pad) {
    EXPECT_EQ(first.weights[pad], 0.0);
    EXPECT_EQ(first.weight_changes[pad], 0.0);
  }
  EXPECT_EQ(first.weights[weight_index(first, 1, 0)], plain->layers[0]->weights[128]);
  Net_release(padded, padded_test.resources());
  Net_release(plain, plain_test.resources());
}

}  // namespace
