// The lane kernels and the tiny set against the reference loops: on random
// networks of many shapes, every output, error figure and every value left
// in the records must be the same bits, step after step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cpu.h"
#include "propagation/forward.h"
#include "propagation/train.h"
#include "propagation/tuning.h"
#include "test_network.h"
#include "zembra.h"

#if defined(__x86_64__)
namespace zembra {
// The AVX-512 set's code on the scalar model of its intrinsics
// (avx512_model_kernels.cpp).
KernelSet modelled_avx512_kernels();
}  // namespace zembra
#endif

namespace {

using namespace zembra;

struct Case {
  std::vector<std::int32_t> sizes;
  bool mixed_kinds;  // one random kind per neuron (0, an unknown kind, included) or sigmoid
  double rate, momentum;
  int steps;
};

// Hand-picked shapes, beside those that edge_cases() builds from the tuning
// constants: sizes 1, 3 and 7 and 13 to 48 with short matrices; 128 and 256
// with padded rows; a few hundred with many full tiles and panels; 16-1100
// and 15-1103, too long to be short, with panels of chains past the last
// whole one (600 and 1100 after fewer rows are short and take column
// blocks); hidden layers of 9 and 6 before 520 and 517 neurons, with rows
// past the last whole row tile of the backward pass; 784-256-128-10, a
// benchmark shape. 3-5-12 and 7-1-13-1 put a layer too wide for the tiny
// set's narrow steps after a narrow one. 11-27 is a short matrix whose
// update takes column blocks of 4 and 2 vectors and leaves columns past the
// last whole vector; 2111-8 and 1709-10 are matrices too long to be short
// that feed narrow layers, the sweep with every chain in registers, its
// last vector of chains whole or partial.
std::vector<Case> cases() {
  std::vector<Case> list = {
      {{1, 1}, false, 0.1, 0.9, 300},
      {{2, 4, 1}, false, 0.1, 0.9, 300},
      {{3, 7, 3}, true, 0.5, 0.5, 300},
      {{3, 5, 12}, true, 0.1, 0.9, 200},
      {{16, 32, 8}, false, 0.1, 0.9, 200},
      {{11, 27, 3}, true, 0.1, 0.9, 200},
      {{7, 1, 13, 1}, true, 0.25, 0.75, 200},
      {{64, 128, 64, 10}, false, 0.1, 0.9, 40},
      {{300, 256, 47}, true, 0.05, 0.9, 12},
      {{129, 301, 128, 3}, false, 0.02, 0.5, 12},
      {{13, 1100, 3}, true, 0.01, 0.5, 8},
      {{16, 1100, 3}, true, 0.01, 0.5, 8},
      {{15, 1103, 3}, false, 0.01, 0.5, 8},
      {{5, 7, 600, 2}, false, 0.01, 0.9, 8},
      {{784, 256, 128, 10}, false, 0.1, 0.9, 5},
      {{2, 9, 520, 3}, true, 0.05, 0.9, 10},
      {{3, 6, 517, 2}, true, 0.05, 0.9, 10},
      {{3, 2111, 8}, true, 0.05, 0.9, 6},
      {{2, 1709, 10}, false, 0.05, 0.9, 6},
  };
  // Every width from 1 to 65, each fed by a layer one narrower: every number
  // of whole vectors and every partial last vector of the narrow forward
  // tiles, with and without a widest tile before them, and the first widths
  // of the wide pass.
  Case chain{{3}, true, 0.05, 0.9, 6};
  for (std::int32_t width = 1; width <= 65; ++width) chain.sizes.push_back(width);
  list.push_back(chain);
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

// Narrow networks, where creation picks the tiny set, whose kernels are
// compiled per width of the layer computed: every width from 1 to 8 in every
// position, networks of two layers (no hidden deltas), of many layers (hidden
// deltas joined to their updates), and inputs far wider than the rest.
std::vector<Case> narrow_cases() {
  return {
      {{2, 1}, false, 0.1, 0.9, 200},
      {{1, 8}, true, 0.3, 0.6, 200},
      {{20, 3}, false, 0.1, 0.9, 200},
      {{1, 1, 1}, true, 0.5, 0.5, 200},
      {{2, 4, 1}, true, 0.1, 0.9, 300},
      {{3, 2, 8}, false, 0.2, 0.8, 200},
      {{5, 7, 6}, true, 0.1, 0.9, 200},
      {{9, 8, 3}, false, 0.1, 0.9, 200},
      {{30, 2, 2}, true, 0.05, 0.95, 200},
      {{300, 5, 1}, true, 0.01, 0.9, 100},
      {{2, 3, 4, 5, 6, 7, 8, 1}, true, 0.1, 0.9, 150},
      {{8, 7, 6, 5, 4, 3, 2, 1}, false, 0.1, 0.9, 150},
      {{4, 8, 8, 8, 4}, false, 0.1, 0.9, 150},
  };
}

// Every lane count of a set (NEON's is SSE2's).
std::vector<int> lane_counts() {
  static_assert(tuning::NEON_LANES == tuning::SSE2_LANES);
  return {tuning::SSE2_LANES, tuning::AVX2_LANES, tuning::AVX512_LANES};
}

// Shapes built from the numbers that pick each lane path (tuning.h), for
// every lane count: one below, at and one above every threshold, with whole
// and partial last vectors, so that a retune moves the shapes with it. A
// layer's width decides the forward pass into it; the width of a hidden
// layer and of the one after it the backward pass; the width of the layer
// fed and the number of rows (whether the matrix is short) the update and
// whether it joins the backward pass. Few steps: the paths are the same from
// the first step on.
std::vector<Case> edge_cases() {
  std::vector<Case> list;
  bool mixed = false;
  const auto add = [&](std::vector<std::int32_t> sizes, int steps) {
    list.push_back({std::move(sizes), mixed, 0.05, 0.9, steps});
    mixed = !mixed;
  };
  const auto around = [](std::int32_t edge) {
    std::vector<std::int32_t> widths;
    for (std::int32_t w = edge - 1; w <= edge + 1; ++w) {
      if (w >= 1) widths.push_back(w);
    }
    return widths;
  };
  for (const int lanes : lane_counts()) {
    // Forward: the widest narrow tile, the last narrow width and the first
    // wide ones, the latter behind row counts around FORWARD_ROWS.
    for (const std::int32_t n : around(tuning::FORWARD_TILE * lanes)) add({3, n, 2}, 4);
    for (const std::int32_t n : around(tuning::wide_forward(lanes))) {
      for (const std::int32_t rows : around(tuning::FORWARD_ROWS)) add({rows, n, 2}, 3);
      add({2 * tuning::FORWARD_ROWS + 3, n, 2}, 3);
    }
    // Backward: hidden layers around each row tile (widest, two vectors,
    // one), before layers of whole and partial vectors of columns.
    for (const std::int32_t tile : {tuning::backward_tile(lanes), 2, 1}) {
      for (const std::int32_t rows : around(tile * lanes)) {
        for (const std::int32_t columns : {lanes, lanes + 1, 3 * lanes - 1}) {
          add({2, rows, columns}, 4);
        }
      }
      add({2, 2 * tile * lanes + 1, lanes + 1}, 4);
    }
    // Update: layers fed around the column-by-column update and one vector
    // (the narrowest sweep, its vector partial or whole), the widest narrow
    // sweep and a column block; past a panel, widths that leave the last vector
    // partial, a partial panel, or whole panels (more than one panel of
    // chains so that panels take turns), each behind as many rows as keep
    // the matrix short and one more, the first matrix not short. As the
    // second matrix of four layers, the same widths take their update after
    // the backward pass over the same matrix (a hidden layer's matrix at the
    // edge of short is AtAHiddenMatrixsShortEdge below).
    std::vector<std::int32_t> fed = around(tuning::COLUMN_UPDATE);
    for (const std::int32_t n : around(lanes)) fed.push_back(n);
    for (const std::int32_t n : around(tuning::PANEL * lanes)) fed.push_back(n);
    for (const std::int32_t n : around(tuning::COLUMN_BLOCK * lanes)) fed.push_back(n);
    for (const int panels : {2, 3}) {
      for (const std::int32_t n : around(panels * tuning::PANEL * lanes)) fed.push_back(n);
      fed.push_back(panels * tuning::PANEL * lanes + lanes + 1);
    }
    std::sort(fed.begin(), fed.end());
    fed.erase(std::unique(fed.begin(), fed.end()), fed.end());
    for (const std::int32_t n : fed) {
      const auto short_rows = static_cast<std::int32_t>(tuning::SHORT_MATRIX / n);
      for (const std::int32_t rows : {short_rows, short_rows + 1}) {
        add({rows, n, 2}, 2);
        add({2, rows, n, 2}, 2);
      }
      // Rows past the last whole row tile of the backward pass.
      add({2, short_rows + tuning::backward_tile(lanes) * lanes + lanes + 1, n, 2}, 2);
    }
  }
  // The AVX-512 set's hand-off to AVX2: each pass with a layer just under,
  // at and past AVX512_NARROW where its lanes or columns are, the others
  // wide, so that one pass of a step goes over and the next does not.
  for (const std::int32_t n : around(tuning::AVX512_NARROW)) {
    add({3, n, 40}, 3);
    add({40, n, 3}, 3);
    add({2, 40, n, 40}, 3);
  }
  // Padded rows: layers fed around the padding period.
  for (const std::int32_t n : around(ROW_PADDING_PERIOD)) add({5, n, 3}, 4);
  // The tiny set's kernels for each width up to TINY_MAX_WIDTH and the one
  // for any width past it, in every position: rising and falling chains,
  // and two layers (no hidden deltas) at and past the widest.
  std::vector<std::int32_t> rising{2}, falling;
  for (std::int32_t w = 1; w <= tuning::TINY_MAX_WIDTH + 1; ++w) {
    rising.push_back(w);
    falling.insert(falling.begin(), w);
  }
  add(rising, 20);
  add(falling, 20);
  for (const std::int32_t n : around(tuning::TINY_MAX_WIDTH)) add({3, n}, 20);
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

// Not a value of a network's kernels: the tests below run the AVX-512 set's
// code on the model of its intrinsics through the dispatch's seam, so that
// every x86-64 machine checks it, with AVX-512 or without. Its narrow layers
// run the real AVX2 set.
constexpr std::int32_t MODELLED_AVX512 = 100;

// Why the set cannot run here, or empty where it can.
std::string missing(std::int32_t kernels) {
  if (kernels == MODELLED_AVX512) {
#if defined(__x86_64__)
    return cpu_has_avx2() ? "" : "this CPU lacks AVX2, which the set's narrow layers take";
#else
    return "the AVX-512 set's model runs on x86-64 only";
#endif
  }
  if (kernels_available(kernels)) return "";
  switch (kernels) {
    case KERNELS_AVX512:
      return "this CPU lacks AVX-512F or its system leaves the ZMM state off: the AVX-512 set "
             "was not run (its model was)";
    case KERNELS_NEON: return "not an aarch64 build";
    default: return "this CPU lacks the instructions";
  }
}

#define SKIP_WHERE_MISSING(kernels)                                         \
  do {                                                                      \
    const std::string why = missing(kernels);                               \
    if (!why.empty()) GTEST_SKIP() << kernels_name(kernels) << ": " << why; \
  } while (false)

// NetTrain and NetExec, or for the model the same step through the seam.
double train_on([[maybe_unused]] std::int32_t kernels, Net* net, const double* inputs,
                double* outputs, const double* targets) {
#if defined(__x86_64__)
  if (kernels == MODELLED_AVX512) {
    return dispatch_training_step_with(modelled_avx512_kernels(), *net, inputs, outputs, targets);
  }
#endif
  return NetTrain(net, inputs, outputs, targets);
}

void exec_on([[maybe_unused]] std::int32_t kernels, Net* net, const double* inputs,
             double* outputs) {
#if defined(__x86_64__)
  if (kernels == MODELLED_AVX512) {
    dispatch_forward_with(modelled_avx512_kernels(), *net, inputs, outputs);
    return;
  }
#endif
  NetExec(net, inputs, outputs);
}

// A network built through the seam with a fixed seed and the given kernels.
struct Built : TestNet {
  Built(const Case& c, std::int32_t kernels)
      : TestNet(c.sizes, kinds_for(c), 20261218,
                kernels == MODELLED_AVX512 ? KERNELS_REFERENCE : kernels) {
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
      exec_on(kernels, fast.net, step_inputs, fast_outputs);
      NetExec(plain.net, nullptr, plain_outputs);
      exec_on(kernels, fast.net, nullptr, fast_outputs);
    } else {
      const double plain_error = NetTrain(plain.net, step_inputs, plain_outputs, step_targets);
      const double fast_error =
          train_on(kernels, fast.net, step_inputs, fast_outputs, step_targets);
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
  exec_on(kernels, fast.net, inputs.data(), fast_out.data());
  for (std::size_t i = 0; i < out; ++i) ASSERT_TRUE(same_bits(plain_out[i], fast_out[i])) << i;
}

class SameBits : public ::testing::TestWithParam<std::int32_t> {};

void expect_same_bits_on(const std::vector<Case>& list, std::int32_t kernels) {
  for (const Case& c : list) {
    SCOPED_TRACE(shape_name(c));
    expect_same_bits(c, kernels);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The tiny set too, on shapes far wider than creation gives it.
TEST_P(SameBits, AsTheReferenceLoopsOnEveryShape) {
  SKIP_WHERE_MISSING(GetParam());
  expect_same_bits_on(cases(), GetParam());
}

TEST_P(SameBits, AtEveryEdgeOfTheTuning) {
  SKIP_WHERE_MISSING(GetParam());
  expect_same_bits_on(edge_cases(), GetParam());
}

TEST_P(SameBits, AsTheReferenceLoopsOnNarrowShapes) {
  SKIP_WHERE_MISSING(GetParam());
  expect_same_bits_on(narrow_cases(), GetParam());
}

// Large values saturate the activations and overflow to infinities and NaNs;
// the kernels must pass them on exactly as the reference loops do.
TEST_P(SameBits, WhenValuesOverflow) {
  SKIP_WHERE_MISSING(GetParam());
  expect_same_bits_on({{{13, 37, 5}, true, 40.0, 1.5, 60}, {{3, 5, 2}, false, 40.0, 1.5, 100}},
                      GetParam());
}

// One NaN, infinite, huge or subnormal value in one input or target, on
// networks trained a few steps before and after it: the sigmoid saturates to
// 0 or 1 and its slope to 0, and NaNs spread, all as in the reference loops.
// A fresh pair of networks for each value and place, since a NaN stays in
// the weights once trained into them.
TEST_P(SameBits, WhenAnInputOrATargetIsExtreme) {
  SKIP_WHERE_MISSING(GetParam());
  using limits = std::numeric_limits<double>;
  const double specials[] = {limits::quiet_NaN(),
                             limits::infinity(),
                             -limits::infinity(),
                             1e308,
                             -1e308,
                             limits::denorm_min(),
                             -limits::denorm_min(),
                             -0.0};
  const Case shapes[] = {{{2, 4, 1}, false, 0.1, 0.9, 0},
                         {{3, 5, 7, 2}, true, 0.1, 0.9, 0},
                         {{6, 3}, true, 0.1, 0.9, 0},
                         {{13, 37, 5}, false, 0.1, 0.9, 0}};
  for (const Case& c : shapes) {
    const std::size_t in = static_cast<std::size_t>(c.sizes.front());
    const std::size_t out = static_cast<std::size_t>(c.sizes.back());
    for (const double special : specials) {
      for (std::size_t place = 0; place < in + out; ++place) {
        SCOPED_TRACE(shape_name(c) + " value " + std::to_string(special) + " place " +
                     std::to_string(place));
        Built plain(c, KERNELS_REFERENCE), fast(c, GetParam());
        ASSERT_NE(plain.net, nullptr);
        ASSERT_NE(fast.net, nullptr);
        std::mt19937_64 random(place);
        std::uniform_real_distribution<double> value(-2.0, 2.0);
        std::vector<double> inputs(in), targets(out), plain_out(out), fast_out(out);
        for (int step = 0; step < 6; ++step) {
          for (double& x : inputs) x = value(random);
          for (double& y : targets) y = value(random) / 2.0;
          if (step == 3) (place < in ? inputs[place] : targets[place - in]) = special;
          const double plain_error =
              NetTrain(plain.net, inputs.data(), plain_out.data(), targets.data());
          const double fast_error =
              train_on(GetParam(), fast.net, inputs.data(), fast_out.data(), targets.data());
          ASSERT_TRUE(same_bits(plain_error, fast_error)) << "step " << step;
          for (std::size_t i = 0; i < out; ++i) {
            ASSERT_TRUE(same_bits(plain_out[i], fast_out[i])) << "step " << step << " output " << i;
          }
          ASSERT_EQ(first_difference(*plain.net, *fast.net), "") << "step " << step;
        }
      }
    }
  }
}

// A host may pass one array as inputs, outputs and targets at once: the
// outputs then overwrite the targets before the deltas read them, and the
// inputs are read before either is written.
TEST_P(SameBits, WhenOneArrayServesSeveralRoles) {
  SKIP_WHERE_MISSING(GetParam());
  for (const std::vector<std::int32_t>& sizes :
       std::vector<std::vector<std::int32_t>>{{3, 4, 3}, {2, 8, 5, 2}, {4, 4}, {9, 20, 9}}) {
    const Case c{sizes, false, 0.1, 0.9, 0};
    SCOPED_TRACE(shape_name(c));
    Built plain(c, KERNELS_REFERENCE), fast(c, GetParam());
    ASSERT_NE(plain.net, nullptr);
    ASSERT_NE(fast.net, nullptr);
    const std::size_t length = static_cast<std::size_t>(std::max(sizes.front(), sizes.back()));
    std::mt19937_64 random(11);
    for (int step = 0; step < 60; ++step) {
      std::vector<double> plain_array(length), fast_array(length);
      std::uniform_real_distribution<double> value(-1.0, 1.0);
      for (double& x : plain_array) x = value(random);
      fast_array = plain_array;
      double plain_error = 0.0, fast_error = 0.0;
      switch (step % 3) {
        case 0:  // outputs are the targets
          plain_error = NetTrain(plain.net, nullptr, plain_array.data(), plain_array.data());
          fast_error =
              train_on(GetParam(), fast.net, nullptr, fast_array.data(), fast_array.data());
          break;
        case 1:  // inputs are the outputs
          plain_error = NetTrain(plain.net, plain_array.data(), plain_array.data(), nullptr);
          fast_error =
              train_on(GetParam(), fast.net, fast_array.data(), fast_array.data(), nullptr);
          break;
        default:  // all three
          plain_error =
              NetTrain(plain.net, plain_array.data(), plain_array.data(), plain_array.data());
          fast_error = train_on(GetParam(), fast.net, fast_array.data(), fast_array.data(),
                                fast_array.data());
          break;
      }
      ASSERT_TRUE(same_bits(plain_error, fast_error)) << "step " << step;
      for (std::size_t i = 0; i < length; ++i) {
        ASSERT_TRUE(same_bits(plain_array[i], fast_array[i])) << "step " << step << " entry " << i;
      }
      ASSERT_EQ(first_difference(*plain.net, *fast.net), "") << "step " << step;
    }
  }
}

// Calls of the functions below, which stand in for the pointers in a
// network's records.
int pointer_calls = 0;
double counted(double) {
  ++pointer_calls;
  return 0.25;
}

// The kernel sets evaluate each neuron's function by its kind and never call
// the pointers stored in its records (those of a copy of the library since
// unloaded would crash), while the reference loops do: with every pointer of
// the network swapped for one that counts its calls, every pass and step
// still gives the reference loops' bits, and nothing is called. Shapes for
// the tiny set, and for the narrow and wide paths of each lane set.
TEST_P(SameBits, WithoutCallingTheRecordsPointers) {
  SKIP_WHERE_MISSING(GetParam());
  for (const Case& c :
       {Case{{2, 4, 1}, true, 0.1, 0.9, 8}, Case{{3, 7, 5, 3}, true, 0.1, 0.9, 8},
        Case{{16, 32, 8}, true, 0.1, 0.9, 8}, Case{{40, 15, 17, 3}, true, 0.1, 0.9, 8},
        Case{{300, 256, 47}, true, 0.05, 0.9, 4}, Case{{2, 9, 600, 3}, true, 0.05, 0.9, 4}}) {
    SCOPED_TRACE(shape_name(c));
    Built plain(c, KERNELS_REFERENCE), fast(c, GetParam());
    ASSERT_NE(plain.net, nullptr);
    ASSERT_NE(fast.net, nullptr);
    std::vector<std::pair<ActivationFn, ActivationFn>> kept;
    for (std::int32_t l = 0; l < fast.net->layer_count; ++l) {
      for (std::int32_t i = 0; i < fast.layer(l).neuron_count; ++i) {
        Neuron& neuron = fast.neuron(l, i);
        kept.emplace_back(neuron.activate, neuron.derivative);
        neuron.activate = counted;
        neuron.derivative = counted;
      }
    }
    pointer_calls = 0;
    const std::size_t in = static_cast<std::size_t>(c.sizes.front());
    const std::size_t out = static_cast<std::size_t>(c.sizes.back());
    std::vector<double> inputs(in), targets(out), plain_out(out), fast_out(out);
    for (int step = 0; step < c.steps; ++step) {
      for (std::size_t i = 0; i < in; ++i) inputs[i] = std::sin(0.7 * i + step);
      for (std::size_t i = 0; i < out; ++i) targets[i] = 0.5 + 0.4 * std::cos(0.3 * i - step);
      const double plain_error =
          NetTrain(plain.net, inputs.data(), plain_out.data(), targets.data());
      const double fast_error =
          train_on(GetParam(), fast.net, inputs.data(), fast_out.data(), targets.data());
      ASSERT_TRUE(same_bits(plain_error, fast_error)) << "step " << step;
      NetExec(plain.net, inputs.data(), plain_out.data());
      exec_on(GetParam(), fast.net, inputs.data(), fast_out.data());
      for (std::size_t i = 0; i < out; ++i) {
        ASSERT_TRUE(same_bits(plain_out[i], fast_out[i])) << "step " << step << " output " << i;
      }
    }
    EXPECT_EQ(pointer_calls, 0);
    std::size_t next = 0;
    for (std::int32_t l = 0; l < fast.net->layer_count; ++l) {
      for (std::int32_t i = 0; i < fast.layer(l).neuron_count; ++i) {
        fast.neuron(l, i).activate = kept[next].first;
        fast.neuron(l, i).derivative = kept[next++].second;
      }
    }
    EXPECT_EQ(first_difference(*plain.net, *fast.net), "");
  }
}

// A hidden layer's matrix of SHORT_MATRIX weights or one row more, and one
// with rows past the last whole row tile of the backward pass, into layers
// fed that take their update column by column, or leave the chains in
// registers or in panels, whole or with a partial last vector or panel: the
// update after the backward pass on either side of short. Compared as bytes
// (same_values), the values being finite, so that a retune to much larger
// matrices stays quick.
TEST_P(SameBits, AtAHiddenMatrixsShortEdge) {
  SKIP_WHERE_MISSING(GetParam());
  for (const int lanes : lane_counts()) {
    for (const std::int32_t n :
         {tuning::COLUMN_UPDATE, tuning::COLUMN_UPDATE + 1, lanes + 1, tuning::PANEL * lanes + 1,
          2 * tuning::PANEL * lanes - 1, 3 * tuning::PANEL * lanes + lanes + 1}) {
      const auto rows = static_cast<std::int32_t>(tuning::SHORT_MATRIX / n);
      for (const std::int32_t hidden :
           {rows, rows + 1, rows + 1 + tuning::backward_tile(lanes) * lanes + lanes + 1}) {
        const Case c{{2, hidden, n, 2}, false, 0.05, 0.9, 2};
        SCOPED_TRACE(shape_name(c));
        Built plain(c, KERNELS_REFERENCE), fast(c, GetParam());
        ASSERT_NE(plain.net, nullptr);
        ASSERT_NE(fast.net, nullptr);
        double plain_out[2], fast_out[2];
        for (int step = 0; step < c.steps; ++step) {
          const double inputs[] = {0.5 - step, 0.25 * step}, targets[] = {0.2, 0.7};
          const double plain_error = NetTrain(plain.net, inputs, plain_out, targets);
          const double fast_error = train_on(GetParam(), fast.net, inputs, fast_out, targets);
          ASSERT_TRUE(same_bits(plain_error, fast_error)) << "step " << step;
          ASSERT_EQ(std::memcmp(plain_out, fast_out, sizeof plain_out), 0) << "step " << step;
          ASSERT_TRUE(same_values(*plain.net, *fast.net)) << "step " << step;
        }
      }
    }
  }
}

// The benchmark's two widest shapes, a few training steps each: whole-row
// passes over padded rows of 1024 and 2048 weights and sweeps of hundreds of
// panels, from the first step on the paths every later step takes.
TEST_P(SameBits, OnTheWidestBenchmarkShapes) {
  SKIP_WHERE_MISSING(GetParam());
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
      const double fast_error =
          train_on(GetParam(), fast.net, inputs.data(), fast_out.data(), targets.data());
      ASSERT_TRUE(same_bits(plain_error, fast_error)) << "step " << step;
      ASSERT_EQ(std::memcmp(plain_out.data(), fast_out.data(), plain_out.size() * sizeof(double)),
                0)
          << "step " << step;
      ASSERT_TRUE(same_values(*plain.net, *fast.net)) << "step " << step;
    }
    NetExec(plain.net, inputs.data(), plain_out.data());
    exec_on(GetParam(), fast.net, inputs.data(), fast_out.data());
    EXPECT_EQ(std::memcmp(plain_out.data(), fast_out.data(), plain_out.size() * sizeof(double)), 0);
  }
}

// Each named by its set, the model as Avx512Model.
struct SetName {
  std::string operator()(const ::testing::TestParamInfo<std::int32_t>& info) const {
    return info.param == MODELLED_AVX512 ? "Avx512Model" : kernels_name(info.param);
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, SameBits,
                         ::testing::Values(KERNELS_SSE2, KERNELS_AVX2, KERNELS_AVX512,
                                           MODELLED_AVX512, KERNELS_NEON, KERNELS_TINY),
                         SetName());

// The tiny set takes a network only when every layer is there with its
// matrices; one with a piece missing goes layer by layer, where the
// dispatch's guards skip what is missing, as on the reference loops. Three
// layers are checked apart from the other depths.
TEST(TinySet, NetworkWithAPieceMissingGoesLayerByLayer) {
  enum Piece { FIRST_LAYER, HIDDEN_LAYER, FIRST_MATRIX, HIDDEN_MATRIX, LAST_LAYER };
  for (const std::vector<std::int32_t>& sizes :
       std::vector<std::vector<std::int32_t>>{{3, 4, 4, 2}, {3, 4, 2}}) {
    for (const Piece piece : {FIRST_LAYER, HIDDEN_LAYER, FIRST_MATRIX, HIDDEN_MATRIX, LAST_LAYER}) {
      const Case c{sizes, true, 0.2, 0.7, 0};
      SCOPED_TRACE(shape_name(c) + " piece " + std::to_string(piece));
      Built plain(c, KERNELS_REFERENCE), tiny(c, KERNELS_TINY);
      ASSERT_NE(plain.net, nullptr);
      ASSERT_NE(tiny.net, nullptr);
      const std::size_t count = sizes.size();
      // Taken out of both networks, and put back before they are released.
      std::vector<Layer*> taken_layers;
      std::vector<double*> taken_matrices;
      for (Net* net : {plain.net, tiny.net}) {
        taken_layers.insert(taken_layers.end(), net->layers, net->layers + count);
        taken_matrices.push_back(net->layers[0]->weights);
        taken_matrices.push_back(net->layers[1]->weights);
        switch (piece) {
          case FIRST_LAYER: net->layers[0] = nullptr; break;
          case HIDDEN_LAYER: net->layers[count - 2] = nullptr; break;
          case FIRST_MATRIX: net->layers[0]->weights = nullptr; break;
          case HIDDEN_MATRIX: net->layers[1]->weights = nullptr; break;
          case LAST_LAYER: net->layers[count - 1] = nullptr; break;
        }
      }
      const double inputs[] = {0.5, -1.0, 0.25}, targets[] = {0.75, -0.5};
      double plain_out[2] = {-7.0, -7.0}, tiny_out[2] = {-7.0, -7.0};
      for (int step = 0; step < 5; ++step) {
        EXPECT_TRUE(same_bits(NetTrain(plain.net, inputs, plain_out, targets),
                              NetTrain(tiny.net, inputs, tiny_out, targets)));
        NetExec(plain.net, inputs, plain_out);
        NetExec(tiny.net, inputs, tiny_out);
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(same_bits(plain_out[i], tiny_out[i])) << i;
        EXPECT_EQ(first_difference(*plain.net, *tiny.net), "") << "step " << step;
      }
      std::size_t next_layer = 0, next_matrix = 0;
      for (Net* net : {plain.net, tiny.net}) {
        for (std::size_t l = 0; l < count; ++l) net->layers[l] = taken_layers[next_layer++];
        net->layers[0]->weights = taken_matrices[next_matrix++];
        net->layers[1]->weights = taken_matrices[next_matrix++];
      }
    }
  }
}

// libgcc's own reading of cpuid and XCR0 as the witness. The set is printed:
// an emulator's processor is whatever it reports, and the cross builds' CI
// steps show which set they ran.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
TEST(KernelChoice, FollowsTheCpu) {
#if defined(__x86_64__)
  const bool avx512 = __builtin_cpu_supports("avx512f") != 0;
#else
  const bool avx512 = false;  // a 32-bit build has no AVX-512 set
#endif
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  EXPECT_EQ(cpu_has_avx512f(), avx512);
  EXPECT_EQ(cpu_has_avx2(), avx2);
  const std::int32_t cpu = kernels_for_cpu();
  EXPECT_EQ(cpu, avx512 ? KERNELS_AVX512 : avx2 ? KERNELS_AVX2 : KERNELS_SSE2);
  EXPECT_TRUE(kernels_available(KERNELS_SSE2));
  EXPECT_EQ(kernels_available(KERNELS_AVX512), avx512);
  EXPECT_FALSE(kernels_available(KERNELS_NEON));
  std::printf("kernels for this CPU: %s\n", cpu == KERNELS_AVX512 ? "AVX-512"
                                            : cpu == KERNELS_AVX2 ? "AVX2"
                                                                  : "SSE2");
}
#endif

#if defined(__aarch64__)
TEST(KernelChoice, NeonOnEveryAarch64) {
  EXPECT_EQ(kernels_for_cpu(), KERNELS_NEON);
  EXPECT_TRUE(kernels_available(KERNELS_NEON));
  for (const std::int32_t x86 : {KERNELS_SSE2, KERNELS_AVX2, KERNELS_AVX512}) {
    EXPECT_FALSE(kernels_available(x86)) << x86;
  }
}
#endif

// Narrow networks get the tiny set, whatever their kinds and however many
// inputs they have; a layer past the input wider than TINY_MAX_WIDTH, or a
// layer of TINY_MAX_WIDTH behind more than TINY_MAX_SOURCES_WIDEST, gets the
// CPU's kernels.
TEST(KernelChoice, MadeAtCreation) {
  const std::int32_t cpu = kernels_for_cpu();
  const ActivationKind sigmoid = ACT_SIGMOID;
  constexpr std::int32_t widest = tuning::TINY_MAX_WIDTH;
  constexpr std::int32_t sources = tuning::TINY_MAX_SOURCES_WIDEST;
  const struct {
    std::vector<std::int32_t> sizes;
    std::vector<ActivationKind> kinds;
    std::int32_t expected;
  } table[] = {
      {{2, 3}, {sigmoid, sigmoid}, KERNELS_TINY},
      {{2, 4, 1}, {sigmoid, sigmoid, sigmoid}, KERNELS_TINY},
      {{2, 4, 1}, {sigmoid, ACT_TANH, 0}, KERNELS_TINY},
      {{784, widest - 1, 1}, {sigmoid, sigmoid, sigmoid}, KERNELS_TINY},
      {{sources, widest, 1}, {sigmoid, sigmoid, sigmoid}, KERNELS_TINY},
      {{sources + 1, widest, 1}, {sigmoid, sigmoid, sigmoid}, cpu},
      {{2, sources, widest}, {sigmoid, sigmoid, sigmoid}, KERNELS_TINY},
      {{2, sources + 1, widest}, {sigmoid, sigmoid, sigmoid}, cpu},
      {{1, widest + 1}, {sigmoid, sigmoid}, cpu},
      {{2, 4, widest + 1, 1}, {sigmoid, sigmoid, sigmoid, sigmoid}, cpu},
      {{16, 32, 8}, {sigmoid, sigmoid, sigmoid}, cpu},
  };
  for (const auto& row : table) {
    TestNet built(row.sizes, row.kinds);
    ASSERT_NE(built.net, nullptr);
    EXPECT_EQ(built.net->kernels, row.expected) << shape_name({row.sizes, false, 0, 0, 0});
  }
  EXPECT_TRUE(kernels_available(KERNELS_REFERENCE));
  EXPECT_TRUE(kernels_available(KERNELS_TINY));
  EXPECT_FALSE(kernels_available(-1));
  EXPECT_FALSE(kernels_available(6));
}

// A network whose kernels field names no set this build has runs the
// reference loops.
TEST(KernelChoice, UnknownSetsRunTheReferenceLoops) {
  for (std::int32_t unknown : {-1, 6}) {
    const KernelSet set = kernel_set(unknown);
    EXPECT_EQ(set.forward, Layer_forward) << unknown;
    EXPECT_EQ(set.update, Layer_update) << unknown;
  }
}

// Rows of a multiple of 128 weights are padded by one cache line, holding
// zeros that no pass reads; the weights are drawn in the unpadded order.
TEST(RowPadding, PadsOnlyPowerOfTwoLikeRowsAndKeepsTheDrawOrder) {
  TestResources padded_test, plain_test;
  constexpr std::int32_t period = ROW_PADDING_PERIOD, pad = ROW_PADDING;
  const std::int32_t padded_sizes[] = {3, period, 2};
  const std::int32_t plain_sizes[] = {3, period - 1, 2};
  const ActivationKind kinds[] = {ACT_SIGMOID, ACT_SIGMOID, ACT_SIGMOID};
  Net* padded = Net_create(3, padded_sizes, kinds, padded_test.resources());
  Net* plain = Net_create(3, plain_sizes, kinds, plain_test.resources());
  ASSERT_NE(padded, nullptr);
  ASSERT_NE(plain, nullptr);
  const Layer& first = *padded->layers[0];
  EXPECT_EQ(first.row_padding, pad);
  EXPECT_EQ(plain->layers[0]->row_padding, 0);
  EXPECT_EQ(padded->layers[1]->row_padding, 0);
  EXPECT_EQ(weight_index(first, 1, 0), static_cast<std::size_t>(period + pad));
  // Same seed, same draws: row 0 of both matches where both have it, and
  // the padded row 1 starts with the draw that followed row 0.
  for (int to = 0; to < period - 1; ++to) {
    EXPECT_EQ(first.weights[weight_index(first, 0, to)], plain->layers[0]->weights[to]);
  }
  for (int x = period; x < period + pad; ++x) {
    EXPECT_EQ(first.weights[x], 0.0);
    EXPECT_EQ(first.weight_changes[x], 0.0);
  }
  EXPECT_EQ(first.weights[weight_index(first, 1, 0)], plain->layers[0]->weights[period]);
  Net_release(padded, padded_test.resources());
  Net_release(plain, plain_test.resources());
}

}  // namespace
